#include "app/features/logging/presentation/log_viewer_face.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <string>

#include "app/features/logging/data/log_export.h"
#include "app/loggers/app_logger.h"
#include "platform/secondary_windows/secondary_windows.h"

namespace vennari {
namespace {

platform::SecondaryWindowHost* gHost = nullptr;
const QString* gDownloads = nullptr;

constexpr int kRefreshMs = 1000;
constexpr int kSlowRefreshMs = 5000;
constexpr int kMaxFailures = 5;
constexpr int kSearchDelayMs = 300;
constexpr int kScrollDelayMs = 100;

QString levelFilePath(const QString& logPath) {
    return QFileInfo(logPath).dir().filePath(QStringLiteral("current_log_level.txt"));
}

// The copy a user saves has the credentials of the SIP log masked, as the export has.
QString masked(const QString& text) {
    QStringList lines = text.split('\n');
    for (auto& line : lines)
        if (line.contains(QStringLiteral("uthorization"), Qt::CaseInsensitive))
            line = QString::fromStdString(maskCredentials(line.toStdString()));
    return lines.join('\n');
}

}  // namespace

// --- tags -------------------------------------------------------------------------------------

namespace {

std::vector<RowListModel::Row> tagRows(const QStringList& tags, const QStringList& active) {
    std::vector<RowListModel::Row> rows;
    for (const QString& tag : tags)
        rows.push_back({{"key", tag}, {"tag", tag}, {"active", active.contains(tag)}});
    return rows;
}

}  // namespace

// --- viewer -----------------------------------------------------------------------------------

void LogViewerFace::setWindowHost(platform::SecondaryWindowHost* host) {
    gHost = host;
}

void LogViewerFace::setDownloadsFolderForTesting(const QString* folder) {
    gDownloads = folder;
}

LogViewerFace::LogViewerFace(QObject* parent) : QObject(parent) {
    _searchDelay.setSingleShot(true);
    _messageTimer.setSingleShot(true);
    _scrollDelay.setSingleShot(true);
    connect(&_searchDelay, &QTimer::timeout, this, [this] { runSearch(); });
    connect(&_messageTimer, &QTimer::timeout, this, [this] {
        _message.clear();
        Q_EMIT changed();
    });
    connect(&_scrollDelay, &QTimer::timeout, this, [this] {
        if (_autoScroll)
            Q_EMIT scrollToEnd(false);
    });
    connect(&_refreshTimer, &QTimer::timeout, this, [this] {
        refresh();
        if (_kind == logview::Kind::app && !_slowed)
            syncLevelFromFile();
    });
}

LogViewerFace::~LogViewerFace() {
    if (gHost && _kind == logview::Kind::app)
        gHost->setHandler({});
}

void LogViewerFace::componentComplete() {
    _kind = _kindName == QLatin1String("app") ? logview::Kind::app : logview::Kind::sip;
    _fileText = _initial;
    showContent(_initial);
    _quick = _kind == logview::Kind::app ? QStringList{"RegistrationManager", "SocketTransport",
                                                       "AppBloc", "CallBloc", "CallManager"}
                                         : QStringList{"INVITE", "REGISTER", "DTMF", "REFER"};
    _quickModel.setRows(tagRows(_quick, {}));
    if (_kind == logview::Kind::app) {
        _level = _startLevel;
        Log::printWrapped(
            (QStringLiteral("[LogLevelSync][viewer] seeded initialLogLevel=%1 window=%2")
                 .arg(_level)
                 .arg(_windowId) +
             '\n')
                .toStdString());
        if (gHost)
            gHost->setHandler([this](const std::string& method, const std::string& argument,
                                     long long from) {
                Log::printWrapped(
                    (QStringLiteral("[LogLevelSync][viewer] push received level=%1 from=%2 "
                                    "(pill was %3)")
                         .arg(QString::fromStdString(argument))
                         .arg(from)
                         .arg(_level) +
                     '\n')
                        .toStdString());
                return levelPushed(QString::fromStdString(method), QString::fromStdString(argument))
                    .toStdString();
            });
        syncLevelFromFile();
    }
    _refreshTimer.start(kRefreshMs);
    QTimer::singleShot(0, this, [this] { Q_EMIT scrollToEnd(true); });
}

QString LogViewerFace::title() const {
    return _kindName == QLatin1String("app") ? QStringLiteral("APP LOG")
                                             : QStringLiteral("SIP LOG");
}

QString LogViewerFace::levelLabel() const {
    const QString upper = _level.toUpper();
    return upper == QLatin1String("WARN") ? QStringLiteral("WARNING") : upper;
}

LogViewerFace::Tone LogViewerFace::levelTone() const {
    const QString upper = _level.toUpper();
    if (upper == QLatin1String("INFO"))
        return ToneInfo;
    if (upper == QLatin1String("WARN") || upper == QLatin1String("WARNING"))
        return ToneWarn;
    if (upper == QLatin1String("ERROR"))
        return ToneError;
    return ToneNone;
}

bool LogViewerFace::highlighted() const {
    if (_query.isEmpty())
        return false;
    const qsizetype start = logview::chunkStarts(_chunks)[size_t(_chunk)];
    const qsizetype end = start + _chunks[size_t(_chunk)].size();
    for (qsizetype m : _matches)
        if (m >= start && m < end)
            return true;
    return false;
}

QString LogViewerFace::shownText() const {
    const QString& chunk = _chunks[size_t(_chunk)];
    if (!highlighted())
        return logview::formatText(_kind, chunk);
    const qsizetype current = _current >= 0 ? _matches[size_t(_current)] : -1;
    return logview::highlightedChunk(_kind, chunk, logview::chunkStarts(_chunks)[size_t(_chunk)],
                                     _matches, _query.size(), current, _matchColour,
                                     _currentColour);
}

QString LogViewerFace::matchCounter() const {
    if (_matches.empty())
        return {};
    return QStringLiteral("%1/%2").arg(_current + 1).arg(_matches.size());
}

void LogViewerFace::showContent(const QString& text) {
    _content = text;
    _chunks = logview::cutIntoChunks(text, &_lastChunkStart);
    _chunk = int(_chunks.size()) - 1;
    _matches.clear();
    _current = -1;
    Q_EMIT changed();
}

void LogViewerFace::setFileText(const QString& text) {
    _fileText = text;
    if (!_tags.isEmpty())
        applyFilter();
    else
        showContent(text);
    if (!_query.isEmpty())
        runSearch();
    afterChange();
}

void LogViewerFace::appendText(const QString& added) {
    _content.clear();  // may share _fileText's text: appending would copy it whole
    _fileText += added;
    if (!_tags.isEmpty()) {
        applyFilter();
        if (!_query.isEmpty())
            runSearch();
        afterChange();
        return;
    }
    _content = _fileText;
    _chunks.pop_back();
    qsizetype tail = 0;
    for (auto& chunk : logview::cutIntoChunks(_content.mid(_lastChunkStart), &tail))
        _chunks.push_back(std::move(chunk));
    _lastChunkStart += tail;
    _chunk = int(_chunks.size()) - 1;
    _matches.clear();
    _current = -1;
    Q_EMIT changed();
    if (!_query.isEmpty())
        runSearch();
    afterChange();
}

void LogViewerFace::afterChange() {
    _scrollDelay.start(kScrollDelayMs);
}

void LogViewerFace::refresh() {
    if (_refreshing || _searching)
        return;
    const QFileInfo info(_filePath);
    if (!info.exists())
        return;
    // An unchanged file holds the text already read.
    if (info.size() == _readSize && info.lastModified() == _readStamp)
        return;
    _refreshing = true;
    QFile file(_filePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    // The logger only appends whole lines: when the file grew from a line's end, the new part
    // is all there is to read, and only the last chunk is cut again.
    if (opened && _readSize > 0 && info.size() > _readSize && _readEndsAtLine &&
        file.seek(_readSize)) {
        const QByteArray added = file.read(info.size() - _readSize);
        if (added.size() == info.size() - _readSize) {
            _readSize = info.size();
            _readStamp = info.lastModified();
            _readEndsAtLine = added.endsWith('\n');
            appendText(QString::fromUtf8(added));
            _failures = 0;
            _refreshing = false;
            return;
        }
        file.seek(0);
    }
    if (!opened) {
        ++_failures;
        Log::printWrapped(
            (QStringLiteral("Error refreshing log content: ") + file.errorString() + '\n')
                .toStdString());
        if (_failures > kMaxFailures) {
            _slowed = true;
            _refreshTimer.start(kSlowRefreshMs);
            Log::printWrapped(
                (QStringLiteral("Too many refresh failures, slowing down refresh rate") + '\n')
                    .toStdString());
        }
        _refreshing = false;
        return;
    }
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    _readSize = bytes.size();
    _readStamp = info.lastModified();
    _readEndsAtLine = bytes.endsWith('\n');
    // Compared with the file's text, not the filtered text on display: a filter must not make
    // every tick look like a change (and jump to the end).
    if (text != _fileText) {
        setFileText(text);
        _failures = 0;
    }
    _refreshing = false;
}

void LogViewerFace::reload() {
    QFile file(_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("Error reloading content: ") + file.errorString(), true, 2000);
        return;
    }
    const QFileInfo info(_filePath);
    _readStamp = info.lastModified();
    const QByteArray bytes = file.readAll();
    _readSize = bytes.size();
    _readEndsAtLine = bytes.endsWith('\n');
    setFileText(QString::fromUtf8(bytes));
    say(QStringLiteral("Log content reloaded"), false, 1000);
}

void LogViewerFace::download() {
    const QString folder = gDownloads
                               ? *gDownloads
                               : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        say(QStringLiteral("Error saving log: Exception: Couldn't determine downloads directory"),
            true, 3000);
        return;
    }
    const QString name =
        (_kind == logview::Kind::app ? QStringLiteral("app_log_") : QStringLiteral("sip_log_")) +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + '_' +
        QFileInfo(_filePath).fileName() + QStringLiteral(".txt");
    // A new account may not have its Downloads folder yet.
    if (!QDir().mkpath(folder)) {
        say(QStringLiteral("Error saving log: the folder ") + folder +
                QStringLiteral(" cannot be made"),
            true, 3000);
        return;
    }
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(masked(_content).toUtf8()) < 0 ||
        !file.commit()) {
        say(QStringLiteral("Error saving log: ") + file.errorString(), true, 3000);
        return;
    }
    say(QStringLiteral("Log saved to: ") + name, false, 2000);
}

void LogViewerFace::copy(const QString& selection) {
    if (selection.isEmpty())
        return;
    // A selection in the highlighted (rich) text ends its lines with Unicode's line and
    // paragraph separators; the copy has the log's own line breaks.
    QString text = selection;
    text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    say(QStringLiteral("Text copied to clipboard"), false, 1000);
}

void LogViewerFace::setAutoScroll(bool on) {
    _autoScroll = on;
    Q_EMIT changed();
    if (on)
        Q_EMIT scrollToEnd(false);
}

void LogViewerFace::toggleSearch() {
    _showSearch = !_showSearch;
    if (!_showSearch)
        search({});  // the tags stay in force
    Q_EMIT changed();
}

void LogViewerFace::closeBar() {
    _showSearch = false;
    _tags.clear();
    _activeModel.setRows({});
    _quickModel.setRows(tagRows(_quick, {}));
    search({});
    applyFilter();
}

// Each button of the toggle does its action also when its mode is on already: the search
// button in search mode clears the matches and highlights (the query stays until the next
// search runs).
void LogViewerFace::setFilterMode(bool on) {
    _filterMode = on;
    if (on) {
        search({});
    } else {
        _tags.clear();
        _activeModel.setRows({});
        applyFilter();
    }
    _quickModel.setRows(tagRows(_quick, _tags));
    Q_EMIT changed();
}

void LogViewerFace::search(const QString& text) {
    _query = text.trimmed();
    _searchDelay.stop();
    if (_query.isEmpty()) {
        _matches.clear();
        _current = -1;
    } else {
        _searchDelay.start(kSearchDelayMs);
    }
    Q_EMIT changed();
}

void LogViewerFace::runSearch() {
    if (_query.isEmpty())
        return;
    _searching = true;
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this, query = _query] {
        _searching = false;
        if (query != _query || _content.isEmpty()) {
            Q_EMIT changed();
            return;
        }
        _matches = logview::findMatches(_content, query, _caseSensitive);
        Log::printWrapped(
            (QStringLiteral("Found %1 matches for \"%2\"").arg(_matches.size()).arg(query) + '\n')
                .toStdString());
        _current = _matches.empty() ? -1 : 0;
        jumpToCurrent();
        Q_EMIT changed();
    });
}

void LogViewerFace::toggleCaseSensitive() {
    _caseSensitive = !_caseSensitive;
    Q_EMIT changed();
    if (!_query.isEmpty())
        runSearch();
}

void LogViewerFace::jumpToCurrent() {
    if (_current < 0 || size_t(_current) >= _matches.size())
        return;
    const qsizetype m = _matches[size_t(_current)];
    if (m > _content.size())
        return;
    _chunk = logview::chunkOf(_chunks, m);
    const qsizetype start = logview::chunkStarts(_chunks)[size_t(_chunk)];
    const int line = int(QStringView(_content).mid(start, m - start).count('\n'));
    Q_EMIT changed();
    Q_EMIT scrollToLine(line);
}

void LogViewerFace::nextMatch() {
    if (_matches.empty())
        return;
    _current = (_current + 1) % int(_matches.size());
    jumpToCurrent();
}

void LogViewerFace::previousMatch() {
    if (_matches.empty())
        return;
    _current = (_current - 1 + int(_matches.size())) % int(_matches.size());
    jumpToCurrent();
}

void LogViewerFace::applyFilter() {
    showContent(logview::filterText(_kind, _fileText, _tags));
}

bool LogViewerFace::addTag(const QString& text) {
    const QString tag = text.trimmed();
    if (tag.isEmpty() || _tags.contains(tag))
        return false;
    _tags.append(tag);
    _activeModel.setRows(tagRows(_tags, _tags));
    _quickModel.setRows(tagRows(_quick, _tags));
    applyFilter();
    return true;
}

void LogViewerFace::removeTag(const QString& tag) {
    if (!_tags.removeOne(tag))
        return;
    _activeModel.setRows(tagRows(_tags, _tags));
    _quickModel.setRows(tagRows(_quick, _tags));
    applyFilter();
}

QString LogViewerFace::levelPushed(const QString& method, const QString& level) {
    if (method != QLatin1String("log_level_changed"))
        return QStringLiteral("not implemented");
    if (!level.isEmpty()) {
        _level = level;
        Q_EMIT changed();
    }
    return QStringLiteral("ok");
}

void LogViewerFace::syncLevelFromFile() {
    QFile file(levelFilePath(_filePath));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        if (!_levelFileErrorLogged)
            Log::printWrapped((QStringLiteral("[LogLevelSync][viewer] sidecar pull FAILED: ") +
                               file.errorString() + '\n')
                                  .toStdString());
        _levelFileErrorLogged = true;
        return;
    }
    const QString level = QString::fromUtf8(file.readAll()).trimmed();
    if (level.isEmpty() || level == _level)
        return;
    Log::printWrapped((QStringLiteral("[LogLevelSync][viewer] sidecar pull changing pill %1 → %2")
                           .arg(_level, level) +
                       '\n')
                          .toStdString());
    _level = level;
    Q_EMIT changed();
}

void LogViewerFace::say(const QString& text, bool error, int milliseconds) {
    _message = text;
    _messageIsError = error;
    _messageTimer.start(milliseconds);
    Q_EMIT changed();
}

}  // namespace vennari
