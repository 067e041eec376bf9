// QML face of a log viewer window (LogViewer): follows one log file on disk while it grows
// (a read every second, every 5 s after more than five failed reads), shows one chunk of it at a
// time, reloads it, saves what is on display to the Downloads folder, copies a selection, and
// searches (matches highlighted, stepped through) or filters by tags with the viewer's rule. The
// app viewer also shows the logging level, pushed by the main window or read from the level
// file beside the log. Its start values are set by the window's view before it completes. UI
// thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/features/logging/presentation/log_viewer_text.h"

namespace vennari {

namespace platform {
class SecondaryWindowHost;
}

class LogViewerFace : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(LogViewer)
    // Start values, read once when the face completes.
    Q_PROPERTY(QString kind MEMBER _kindName)  // "app" or "sip"
    Q_PROPERTY(QString filePath MEMBER _filePath)
    Q_PROPERTY(QString initialContent MEMBER _initial)
    Q_PROPERTY(QString logLevel MEMBER _startLevel)
    Q_PROPERTY(int windowId MEMBER _windowId)
    // The highlight colours of a match and of the current match, from the view's theme.
    Q_PROPERTY(QString matchColour MEMBER _matchColour NOTIFY changed)
    Q_PROPERTY(QString currentMatchColour MEMBER _currentColour NOTIFY changed)

    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString levelLabel READ levelLabel NOTIFY changed)
    Q_PROPERTY(Tone levelTone READ levelTone NOTIFY changed)
    Q_PROPERTY(QString shownText READ shownText NOTIFY changed)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY changed)
    Q_PROPERTY(bool autoScroll READ autoScroll NOTIFY changed)
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY changed)
    Q_PROPERTY(bool filterMode READ filterMode NOTIFY changed)
    Q_PROPERTY(bool caseSensitive READ caseSensitive NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
    Q_PROPERTY(QString matchCounter READ matchCounter NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* activeTags READ activeTags CONSTANT)
    Q_PROPERTY(QAbstractListModel* quickTags READ quickTags CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)

public:
    // The colour of the level's label: one per level, None for a level it does not know.
    enum Tone { ToneNone, ToneInfo, ToneWarn, ToneError };
    Q_ENUM(Tone)
    explicit LogViewerFace(QObject* parent = nullptr);
    ~LogViewerFace() override;
    void classBegin() override {}
    void componentComplete() override;

    // The window's own side of the secondary windows, for the level the main window pushes;
    // set by the entry point before the view loads.
    static void setWindowHost(platform::SecondaryWindowHost* host);
    // Where a saved copy goes; tests point it elsewhere.
    static void setDownloadsFolderForTesting(const QString* folder);

    QString title() const;
    QString dateLabel() const { return logview::logFileDateLabel(_filePath); }
    QString levelLabel() const;
    Tone levelTone() const;
    QString shownText() const;
    bool highlighted() const;
    bool autoScroll() const { return _autoScroll; }
    bool showSearch() const { return _showSearch; }
    bool filterMode() const { return _filterMode; }
    bool caseSensitive() const { return _caseSensitive; }
    bool searching() const { return _searching; }
    int matchCount() const { return int(_matches.size()); }
    QString matchCounter() const;
    QAbstractListModel* activeTags() { return &_activeModel; }
    QAbstractListModel* quickTags() { return &_quickModel; }
    QString message() const { return _message; }
    bool messageIsError() const { return _messageIsError; }

    // The whole text as last read, and the text on display (filtered), for tests.
    const QString& fileText() const { return _fileText; }
    const QString& currentContent() const { return _content; }
    int chunkCount() const { return int(_chunks.size()); }
    int currentChunk() const { return _chunk; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void download();
    Q_INVOKABLE void copy(const QString& selection);
    Q_INVOKABLE void setAutoScroll(bool on);
    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void closeBar();
    Q_INVOKABLE void setFilterMode(bool on);
    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void toggleCaseSensitive();
    Q_INVOKABLE void nextMatch();
    Q_INVOKABLE void previousMatch();
    // Whether the tag was added (not blank, not active already).
    Q_INVOKABLE bool addTag(const QString& text);
    Q_INVOKABLE void removeTag(const QString& tag);
    // The level the main window pushed; answers the reply.
    QString levelPushed(const QString& method, const QString& level);

signals:
    void changed();
    // The view scrolls to the end of the body (animated unless `immediate`).
    void scrollToEnd(bool immediate);
    // The view scrolls so that line `line` of the shown chunk is in the middle.
    void scrollToLine(int line);

private:
    void setFileText(const QString& text);
    void appendText(const QString& added);
    void showContent(const QString& text);
    void runSearch();
    void jumpToCurrent();
    void applyFilter();
    void afterChange();
    void say(const QString& text, bool error, int milliseconds);
    void syncLevelFromFile();
    QStringList active() const { return _tags; }

    logview::Kind _kind = logview::Kind::sip;
    QString _kindName, _filePath, _initial, _startLevel;
    int _windowId = 0;
    QString _matchColour, _currentColour;

    QString _fileText, _content;
    std::vector<QString> _chunks{QString()};
    int _chunk = 0;
    qsizetype _lastChunkStart = 0;  // where the last chunk begins in _content
    QDateTime _readStamp;
    qint64 _readSize = -1;
    bool _readEndsAtLine = false;
    bool _autoScroll = true;
    bool _refreshing = false;
    int _failures = 0;
    bool _slowed = false;
    QTimer _refreshTimer, _searchDelay, _messageTimer, _scrollDelay;

    bool _showSearch = false, _filterMode = false, _caseSensitive = false, _searching = false;
    QString _query;
    std::vector<qsizetype> _matches;
    int _current = -1;
    QStringList _tags, _quick;
    // Filter tags: the active ones in the order added, and the quick-add list, each with whether
    // it is active.
    RowListModel _activeModel{{"tag", "active"}};
    RowListModel _quickModel{{"tag", "active"}};

    QString _level;
    bool _levelFileErrorLogged = false;
    QString _message;
    bool _messageIsError = false;
};

}  // namespace vennari
