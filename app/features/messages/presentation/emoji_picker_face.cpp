#include "app/features/messages/presentation/emoji_picker_face.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>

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

}  // namespace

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
    return _category == 0 && recents().isEmpty() ? QStringLiteral("No Recents") : QString();
}

void EmojiPickerFace::choose(int category) {
    if (category < 0 || category >= int(kCategories.size()) || category == _category)
        return;
    _category = category;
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

void EmojiPickerFace::fill() {
    QStringList emoji;
    if (_category == 0)
        emoji = recents();
    else
        emoji = QString::fromUtf8(kCategories[size_t(_category)].emoji)
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<history::Row> rows;
    for (const auto& e : emoji) {
        history::Row row;
        row["key"] = e;
        row["emoji"] = e;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
}

}  // namespace vennari
