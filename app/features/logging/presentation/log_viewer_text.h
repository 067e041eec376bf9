// The text work of the log viewers, free of any view: cutting a log into chunks of whole lines,
// each viewer's display formatting and filter rule, plain-text search, the date label of a log
// file's name, and the highlighted form of a chunk. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vennari::logview {

enum class Kind { app, sip };

constexpr qsizetype kChunkLimit = 50000;

// Whole lines, each chunk at most kChunkLimit characters unless one line alone is longer; an
// empty line that would begin a chunk is dropped. Never empty: an empty text is one empty chunk.
// `lastStart`, when given, receives where the last chunk begins in the text.
std::vector<QString> cutIntoChunks(const QString& text, qsizetype* lastStart = nullptr);
// Where each chunk begins in the text it was cut from (each chunk's length plus one before it).
std::vector<qsizetype> chunkStarts(const std::vector<QString>& chunks);
// The chunk whose range (end included) holds `offset`; 0 when none does.
int chunkOf(const std::vector<QString>& chunks, qsizetype offset);

QString formatText(Kind kind, const QString& text);
// The lines the viewer's filter keeps, joined again; the whole text without tags.
QString filterText(Kind kind, const QString& text, const QStringList& tags);

// Start offsets of the non-overlapping occurrences of `query`, ascending.
std::vector<qsizetype> findMatches(const QString& text, const QString& query, bool caseSensitive);

// "Friday, March 7, 2025  ·  2 PM" for SIP_2025_03_07_14; the name when it carries no date.
QString logFileDateLabel(const QString& path);

// The chunk starting at `start` as rich text: each line formatted as formatText does, each match
// on it marked (the one at `current` as the current match), HTML-escaped, white space kept.
QString highlightedChunk(Kind kind, const QString& chunk, qsizetype start,
                         const std::vector<qsizetype>& matches, qsizetype queryLength,
                         qsizetype current, const QString& matchColour,
                         const QString& currentColour);

}  // namespace vennari::logview
