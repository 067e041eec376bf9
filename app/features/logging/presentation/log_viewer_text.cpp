#include "app/features/logging/presentation/log_viewer_text.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace vennari::logview {
namespace {

const QString kSent = QStringLiteral("→");
const QString kReceived = QStringLiteral("←");

bool opensBlock(QStringView line) {
    return line.contains(kSent) || line.contains(kReceived);
}

bool closesBlock(QStringView line) {
    return line.trimmed().startsWith(QStringLiteral("-----"));
}

bool namesATag(QStringView line, const QStringList& tags) {
    for (const auto& tag : tags)
        if (line.contains(tag, Qt::CaseSensitive))
            return true;
    return false;
}

// How a line shows: a prefix, then a part of the line itself (so matches keep their place).
struct Shown {
    QString prefix;
    qsizetype from = 0, to = 0;
};

Shown shapeAppLine(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d+"));
    const auto match = stamp.match(line);
    return {(match.hasMatch() ? match.captured(0) : QString()) + ' ', 0, line.size()};
}

// The range of `line` that `trimmed()` keeps, from `from` on.
Shown trimmedRange(const QString& line, qsizetype from, QString prefix) {
    qsizetype begin = from, end = line.size();
    while (begin < end && line[begin].isSpace())
        ++begin;
    while (end > begin && line[end - 1].isSpace())
        --end;
    return {std::move(prefix), begin, end};
}

Shown shapeSipLine(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\s*\\d{4}-\\d{2}-\\d{2}\\s+\\d{2}:\\d{2}:\\d{2}\\.\\d+,\\s*"));
    if (opensBlock(line))
        return {{}, 0, line.size()};
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("-----")))
        return {{}, 0, line.size()};
    const QString pad(30, ' ');
    const auto match = stamp.match(line);
    if (match.hasMatch()) {
        auto body = trimmedRange(line, match.capturedEnd(0), pad);
        if (body.to > body.from && body.to - body.from != trimmed.size())
            return body;
    }
    const qsizetype comma = line.indexOf(',');
    if (comma < 0 || comma == line.size() - 1)
        return trimmedRange(line, 0, pad);
    return trimmedRange(line, comma + 1, pad);
}

Shown shape(Kind kind, const QString& line) {
    return kind == Kind::app ? shapeAppLine(line) : shapeSipLine(line);
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

std::vector<QString> cutIntoChunks(const QString& text, qsizetype* lastStart) {
    // Each chunk is one slice of the text: the boundaries are found first, then copied once.
    std::vector<QString> chunks;
    if (lastStart)
        *lastStart = 0;
    qsizetype begin = -1, end = -1;  // the current chunk's range; begin < 0: none yet
    auto close = [&] {
        if (begin >= 0 && end > begin) {
            chunks.push_back(text.mid(begin, end - begin));
            if (lastStart)
                *lastStart = begin;
        }
        begin = -1;
    };
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype stop = text.indexOf('\n', at);
        if (stop < 0)
            stop = text.size();
        const qsizetype length = stop - at;
        if (begin >= 0 && end > begin && (end - begin) + 1 + length > kChunkLimit) {
            close();
            begin = at;
            end = stop;
        } else if (begin >= 0 && end > begin) {
            end = stop;
        } else if (length > 0) {
            begin = at;  // an empty line never begins a chunk
            end = stop;
        }
        at = stop + 1;
    }
    close();
    if (chunks.empty())
        chunks.emplace_back();
    return chunks;
}

std::vector<qsizetype> chunkStarts(const std::vector<QString>& chunks) {
    std::vector<qsizetype> starts;
    qsizetype at = 0;
    for (const auto& chunk : chunks) {
        starts.push_back(at);
        at += chunk.size() + 1;
    }
    return starts;
}

int chunkOf(const std::vector<QString>& chunks, qsizetype offset) {
    const auto starts = chunkStarts(chunks);
    for (size_t k = 0; k < chunks.size(); ++k)
        if (offset >= starts[k] && offset <= starts[k] + chunks[k].size())
            return int(k);
    return 0;
}

QString formatText(Kind kind, const QString& text) {
    if (text.isEmpty())
        return text;
    QStringList lines = text.split('\n');
    for (auto& line : lines) {
        const auto shown = shape(kind, line);
        line = shown.prefix + line.mid(shown.from, shown.to - shown.from);
    }
    return lines.join('\n');
}

QString filterText(Kind kind, const QString& text, const QStringList& tags) {
    if (tags.isEmpty())
        return text;
    QString kept;
    bool any = false;
    bool inKeptBlock = false;
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype stop = text.indexOf('\n', at);
        if (stop < 0)
            stop = text.size();
        const QStringView line = QStringView(text).mid(at, stop - at);
        bool keep;
        if (kind == Kind::app) {
            keep = namesATag(line, tags);
        } else {
            if (opensBlock(line))
                inKeptBlock = namesATag(line, tags);
            keep = inKeptBlock || closesBlock(line);
        }
        if (keep) {
            if (any)
                kept += '\n';
            kept += line;
            any = true;
        }
        at = stop + 1;
    }
    return kept;
}

std::vector<qsizetype> findMatches(const QString& text, const QString& query, bool caseSensitive) {
    std::vector<qsizetype> matches;
    if (query.isEmpty())
        return matches;
    const auto sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = text.indexOf(query, 0, sensitivity); at >= 0;
         at = text.indexOf(query, at + query.size(), sensitivity))
        matches.push_back(at);
    return matches;
}

QString logFileDateLabel(const QString& path) {
    const QString name = path.section('/', -1).section('\\', -1);
    static const QRegularExpression date(
        QStringLiteral("(\\d{4})_(\\d{2})_(\\d{2})(?:_(\\d{2}))?"));
    const auto match = date.match(name);
    if (!match.hasMatch())
        return name;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt());
    if (!day.isValid())
        return name;
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QString label = us.toString(day, QStringLiteral("dddd, MMMM d, yyyy"));
    if (match.hasCaptured(4)) {
        const int hour = match.captured(4).toInt();
        const int twelve = hour % 12 == 0 ? 12 : hour % 12;
        label += QStringLiteral("  ·  ") + QString::number(twelve) +
                 (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    return label;
}

QString highlightedChunk(Kind kind, const QString& chunk, qsizetype start,
                         const std::vector<qsizetype>& matches, qsizetype queryLength,
                         qsizetype current, const QString& matchColour,
                         const QString& currentColour) {
    // Line by line, each formatted as a whole, so a match neither splits nor moves its line; a
    // match inside a part the formatting leaves out (a time stamp) is not drawn.
    QString html = QStringLiteral("<div style=\"white-space:pre;font-family:monospace\">");
    auto next = matches.begin();
    qsizetype lineStart = 0;
    bool first = true;
    for (const auto& view : QStringView(chunk).split('\n')) {
        const QString line = view.toString();
        const auto shown = shape(kind, line);
        if (!first)
            html += QStringLiteral("<br>");
        first = false;
        html += escaped(shown.prefix);
        qsizetype p = shown.from;
        while (next != matches.end() && *next - start < lineStart + line.size()) {
            const qsizetype e = *next - start - lineStart;
            const qsizetype f = e + queryLength;
            const qsizetype m = *next;
            ++next;
            if (e < p || f > shown.to)
                continue;
            html += escaped(line.mid(p, e - p));
            const bool isCurrent = m == current;
            html += QStringLiteral("<span style=\"background-color:%1;color:#000000;%2\">")
                        .arg(isCurrent ? currentColour : matchColour,
                             isCurrent ? QStringLiteral("font-weight:bold") : QString()) +
                    escaped(line.mid(e, queryLength)) + QStringLiteral("</span>");
            p = f;
        }
        html += escaped(line.mid(p, shown.to - p));
        lineStart += line.size() + 1;
    }
    return html + QStringLiteral("</div>");
}

}  // namespace vennari::logview
