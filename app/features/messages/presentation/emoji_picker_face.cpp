#include "app/features/messages/presentation/emoji_picker_face.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>

#include "app/components/row_list_model.h"
#include "app/features/messages/presentation/emoji_names.h"

namespace vennari {

namespace {

struct Category {
    const char* name;
    const char* glyph;
    const char* emoji;  // separated by blanks
};

// Index 0 is the recently used list; its emoji come from recents(). The formatter counts the
// emoji lines' widths unlike the editors do, so it leaves this table alone.
// clang-format off
constexpr std::array<Category, 9> kCategories{{
    {"Recent", "\U0001F552", ""},
    {"Smileys", "\U0001F600",
     "😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😗 😚 😙 😋 😛 😜 🤪 😝 🤑 🤗 "
     "🤭 "
     "🤫 "
     "🤔 "
     "🤐 🤨 😐 😑 😶 😏 😒 🙄 😬 😌 😔 😪 😴 😷 🤒 🤕 🤢 🤧 🥵 🥶 😵 🤯 🤠 🥳 "
     "😎 "
     "🤓 "
     "🧐 😕 😟 🙁 "
     "😮 😯 😲 😳 🥺 😦 😧 😨 😰 😥 😢 😭 😱 😖 😣 😞 😓 😩 😫 🥱 😤 "
     "😡 "
     "😠 "
     "🤬"},
    {"People", "\U0001F44B",
     "👋 🤚 🖐️ ✋ 🖖 👌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 "
     "🙌 "
     "👐 "
     "🤲 🤝 🙏 ✍️ "
     "💪 👀 👂 👃 🧠 👶 🧒 👦 👧 🧑 👨 👩 🧓 👴 👵 🙋 🤷 🤦 🙆 "
     "🙅 "
     "💁 "
     "🙇"},
    {"Animals & Nature", "\U0001F436",
     "🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🐔 🐧 🐦 🐤 🦆 🦅 🦉 🐺 🐴 🦄 🐝 🐛 "
     "🦋 "
     "🐌 "
     "🐞 "
     "🐢 🐍 🐙 🐠 🐬 🐳 🌵 🌲 🌳 🌴 🌱 🌿 🍀 🍁 🍂 🌷 🌹 🌻 🌼 🌸 ⭐ 🌙 ☀️ ⛅ 🌈 ❄️ "
     "🔥 "
     "💧 "
     "🌊"},
    {"Food & Drink", "\U0001F34E",
     "🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🥑 🥦 🥕 🌽 🥔 🥐 🍞 🧀 🥚 🍳 "
     "🥞 "
     "🥓 "
     "🍔 🍟 "
     "🍕 🌭 🥪 🌮 🌯 🥗 🍝 🍜 🍣 🍱 🍩 🍪 🎂 🍰 🧁 🍫 🍬 🍿 ☕ 🍵 🥤 🍺 "
     "🍷 "
     "🥂 "
     "🍾"},
    {"Activities", "\U000026BD",
     "⚽ 🏀 🏈 ⚾ 🎾 🏐 🏉 🎱 🏓 🏸 🥊 ⛳ 🎣 🎽 🎿 🏆 🥇 🥈 🥉 🏅 🎖️ 🎗️ 🎫 "
     "🎟️ "
     "🎪 "
     "🎭 🎨 🎬 🎤 🎧 "
     "🎼 🎹 🥁 🎷 🎺 🎸 🎻 🎲 🎯 🎳 🎮 🧩"},
    {"Travel & Places", "\U0001F697",
     "🚗 🚕 🚙 🚌 🚎 🏎️ 🚓 🚑 🚒 🚐 🚚 🚛 🚜 🛵 🚲 🛴 🚨 🚔 🚍 🚘 🚖 ✈️ 🛫 🛬 🚀 🛸 🚁 "
     "⛵ "
     "🚤 "
     "🚢 "
     "⚓ 🗺️ 🗽 🗼 🏰 🏯 🏟️ 🎡 🎢 🏖️ 🏝️ 🏔️ 🏠 🏡 🏢 🏥 🏦 🏨 🏪 🏫 ⛪ "
     "🌃 "
     "🌆 "
     "🌉"},
    {"Objects", "\U0001F4A1",
     "⌚ 📱 💻 ⌨️ 🖥️ 🖨️ 🖱️ 💾 💿 📷 📹 🎥 📞 ☎️ 📟 📠 📺 📻 ⏰ ⏳ 📡 🔋 🔌 💡 🔦 🕯️ 💸 "
     "💵 "
     "💳 "
     "💎 "
     "🔧 🔨 🛠️ 🔩 ⚙️ 🔑 🔒 🔓 📦 📫 📝 📁 📅 📌 📎 ✂️ 🖊️ ✏️ 📚 📖 🔖 🎁 "
     "🎈 "
     "🎉 "
     "🎊"},
    {"Symbols", "\U00002764\U0000FE0F",
     "❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣️ 💕 💞 💓 💗 💖 💘 💝 💯 ✅ ☑️ ✔️ ❌ ❎ ➕ ➖ ➗ "
     "❓ "
     "❔ "
     "❗ "
     "‼️ ⁉️ ⚠️ 🚫 ⛔ 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ 🔶 🔷 ▶️ ⏸️ ⏹️ 🔁 🔀 🆗 🆕 🆒 🆓 ℹ️ "
     "🔔 "
     "🔕 "
     "💤"},
}};
// clang-format on

// The hands and people of the table that take a skin tone modifier (U+1F3FB to U+1F3FF).
bool takesSkinTone(char32_t c) {
    static const std::array<char32_t, 49> bases{
        0x1F44B, 0x1F91A, 0x1F590, 0x270B,  0x1F596, 0x1F44C, 0x1F90F, 0x270C,  0x1F91E, 0x1F91F,
        0x1F918, 0x1F919, 0x1F448, 0x1F449, 0x1F446, 0x1F447, 0x261D,  0x1F44D, 0x1F44E, 0x270A,
        0x1F44A, 0x1F91B, 0x1F91C, 0x1F44F, 0x1F64C, 0x1F450, 0x1F932, 0x1F64F, 0x270D,  0x1F4AA,
        0x1F442, 0x1F443, 0x1F476, 0x1F9D2, 0x1F466, 0x1F467, 0x1F9D1, 0x1F468, 0x1F469, 0x1F9D3,
        0x1F474, 0x1F475, 0x1F64B, 0x1F937, 0x1F926, 0x1F646, 0x1F645, 0x1F481, 0x1F647};
    return std::find(bases.begin(), bases.end(), c) != bases.end();
}

constexpr int kSkinTones = 6;

}  // namespace

QString EmojiPickerFace::withSkinTone(const QString& emoji, int tone) {
    if (tone <= 0 || tone >= kSkinTones || emoji.isEmpty())
        return emoji;
    const QList<uint> points = emoji.toUcs4();
    if (points.isEmpty() || !takesSkinTone(char32_t(points.front())))
        return emoji;
    // The base alone (its presentation selector dropped) and the tone's modifier.
    const char32_t toned[] = {char32_t(points.front()), char32_t(0x1F3FB + tone - 1)};
    return QString::fromUcs4(toned, 2);
}

QStringList EmojiPickerFace::skinTones() const {
    QStringList tones;
    for (int tone = 0; tone < kSkinTones; ++tone)
        tones << withSkinTone(QString::fromUcs4(U"\U0001F590"), tone);
    return tones;
}

void EmojiPickerFace::chooseSkinTone(int tone) {
    if (tone < 0 || tone >= kSkinTones || tone == _skinTone)
        return;
    _skinTone = tone;
    fill();
    Q_EMIT changed();
}

QStringList& EmojiPickerFace::recents() {
    static QStringList list;
    return list;
}

EmojiPickerFace::EmojiPickerFace(QObject* parent) : QObject(parent), _model({"emoji"}) {
    fill();
}

QStringList EmojiPickerFace::categories() const {
    QStringList names;
    for (const auto& c : kCategories)
        names << QString::fromUtf8(c.name);
    return names;
}

QStringList EmojiPickerFace::categoryGlyphs() const {
    QStringList glyphs;
    for (const auto& c : kCategories)
        glyphs << QString::fromUtf8(c.glyph);
    return glyphs;
}

QString EmojiPickerFace::emptyText() const {
    return _search.isEmpty() && _category == 0 && recents().isEmpty() ? QStringLiteral("No Recents")
                                                                      : QString();
}

void EmojiPickerFace::choose(int category) {
    if (category < 0 || category >= int(kCategories.size()) ||
        (category == _category && _search.isEmpty()))
        return;
    _category = category;
    _search.clear();  // a category tab leaves the search
    fill();
    Q_EMIT changed();
}

void EmojiPickerFace::pick(const QString& emoji) {
    if (emoji.isEmpty())
        return;
    auto& list = recents();
    list.removeAll(emoji);
    list.prepend(emoji);
    while (list.size() > kRecentLimit)
        list.removeLast();
    // The open recent list keeps its order while the user picks from it (it changes when next
    // shown), unless it showed nothing yet.
    if (_category != 0 || _model.count() > 0)
        return;
    fill();
    Q_EMIT changed();
}

int EmojiPickerFace::eraseFrom(const QString& text, int cursor) const {
    if (cursor <= 0 || cursor > text.size())
        return std::max(0, std::min<int>(cursor, int(text.size())));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(cursor);
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? cursor - 1 : int(start);
}

void EmojiPickerFace::search(const QString& text) {
    const QString query = text.simplified().toLower();
    if (query == _search)
        return;
    _search = query;
    fill();
    Q_EMIT changed();
}

void EmojiPickerFace::fill() {
    QStringList emoji;
    if (!_search.isEmpty()) {
        const QStringList words = _search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (size_t c = 1; c < kCategories.size(); ++c)
            for (const QString& e : QString::fromUtf8(kCategories[c].emoji)
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString name = QString::fromUtf8(messages::emojiName(e.toStdString()).data());
                const bool all = std::all_of(words.begin(), words.end(),
                                             [&](const QString& w) { return name.contains(w); });
                if (all && !emoji.contains(e))
                    emoji << e;
            }
    } else if (_category == 0) {
        emoji = recents();
    } else {
        emoji = QString::fromUtf8(kCategories[size_t(_category)].emoji)
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    std::vector<RowListModel::Row> rows;
    for (const auto& e : emoji) {
        RowListModel::Row row;
        // The recent ones as they were picked; the others in the chosen tone.
        const QString shown = _category == 0 && _search.isEmpty() ? e : withSkinTone(e, _skinTone);
        row["key"] = shown;
        row["emoji"] = shown;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
}

}  // namespace vennari
