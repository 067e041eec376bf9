// The composer's emoji picker: the categories along its top (recently used first, and shown
// first), the emoji of the chosen category for the grid, in the chosen skin tone where an emoji
// takes one, and the recently used ones (up to 28, newest first, kept for the run of the
// application). It also tells the composer where its
// backspace starts, so a pick or an erase always moves by whole emoji. UI thread; owned by the
// QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QObject>
#include <QStringList>

#include "app/components/row_list_model.h"

namespace vennari {

class EmojiPickerFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmojiPicker)
    // The categories' names (their tabs' accessible names) and the glyph drawn for each.
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QStringList categoryGlyphs READ categoryGlyphs CONSTANT)
    Q_PROPERTY(int category READ category NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // The skin tones offered (the first: none, the emoji's own colour), each drawn as a raised
    // hand in it, and the one chosen; hands and people in the grid are drawn in it.
    Q_PROPERTY(QStringList skinTones READ skinTones CONSTANT)
    Q_PROPERTY(int skinTone READ skinTone NOTIFY changed)
    // The search text; while there is one the grid shows the emoji of every category whose
    // English name holds each of its words.
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    // "No Recents" while the recent category is chosen and empty.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    static constexpr int kRecentLimit = 28;
    explicit EmojiPickerFace(QObject* parent = nullptr);

    QStringList categories() const;
    QStringList categoryGlyphs() const;
    int category() const { return _category; }
    QAbstractListModel* model() { return &_model; }
    QString emptyText() const;
    QStringList skinTones() const;
    int skinTone() const { return _skinTone; }
    QString searchText() const { return _search; }

    Q_INVOKABLE void choose(int category);
    Q_INVOKABLE void chooseSkinTone(int tone);
    Q_INVOKABLE void search(const QString& text);
    // `emoji` in skin tone `tone` (0: as it is) when it takes one, else as it is.
    static QString withSkinTone(const QString& emoji, int tone);
    // A chosen emoji goes first among the recent ones.
    Q_INVOKABLE void pick(const QString& emoji);
    // Where the composer's backspace starts erasing before `cursor`: the start of the whole
    // character there (an emoji with its joiners and modifiers), or `cursor` at the start.
    Q_INVOKABLE int eraseFrom(const QString& text, int cursor) const;

    // The recently used emoji, newest first; process-wide.
    static QStringList& recents();

signals:
    void changed();

private:
    void fill();
    int _category = 0;
    int _skinTone = 0;
    QString _search;
    RowListModel _model;
};

}  // namespace vennari
