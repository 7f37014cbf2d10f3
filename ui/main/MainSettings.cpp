#include "ui/main/MainSettings.h"

#include "platform/report/Report.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Forms.h"
#include "ui/main/FMain.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The main window's grids, each under its control's name.
struct NamedGrid {
    const char16_t *name;
    DBGrid *TFReg::*grid;
};
constexpr NamedGrid Grids[] = {
    {u"GridFilm", &TFReg::GridFilm}, {u"ActorGrid", &TFReg::ActorGrid}, {u"CatGrid", &TFReg::CatGrid},
    {u"ListGrid", &TFReg::ListGrid}, {u"BoxGrid", &TFReg::BoxGrid},     {u"GridFilms", &TFReg::GridFilms},
    {u"GridFind", &TFReg::GridFind}, {u"ViewGrid", &TFReg::ViewGrid},
};

// How much of the window's top, where it is taken hold of, must be on a
// screen for it to come back to its place.
constexpr int GripWidth = 100;
constexpr int GripHeight = 50;

// A value as this process wrote it, or as text read back from the file;
// anything else is no value.
std::optional<int> wholeNumber(const QVariant &value)
{
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<bool> truth(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString && (value == u"true"_s || value == u"false"_s))
        return value == u"true"_s;
    return std::nullopt;
}

// A list of one text is written as that text, a list of none as no value.
QStringList names(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    return {};
}

bool onAScreen(const QRect &window)
{
    const QRect grip(window.topLeft(), QSize(window.width(), GripHeight));
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(grip);
        if (seen.width() >= std::min(GripWidth, window.width()) && seen.height() == GripHeight)
            return true;
    }
    return false;
}

int widestScreen()
{
    int widest = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        widest = std::max(widest, screen->geometry().width());
    return widest;
}

// Organisation and application "filmcat": $XDG_CONFIG_HOME/filmcat/filmcat.conf.
std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(u"filmcat"_s, u"filmcat"_s);
}

TColumn *columnNamed(DBGrid &grid, const QString &field)
{
    for (int i = 0; i < grid.ColumnCount(); ++i)
        if (grid.Columns(i).FieldName == field)
            return &grid.Columns(i);
    return nullptr;
}

void restoreGeometry(TFReg &window, const QSettings &settings)
{
    const QVariant saved = settings.value(u"MainWindow/size"_s);
    const QSize asked = saved.typeId() == QMetaType::QSize ? saved.toSize() : QSize();
    // Kept as the window's own area (normalGeometry), given back the same way;
    // with none kept the window stays centred where it was laid out.
    const QVariant kept = settings.value(u"MainWindow/position"_s);
    const QPoint place = kept.toPoint();
    const bool placed =
        kept.typeId() == QMetaType::QPoint && onAScreen(QRect(place, asked.isValid() ? asked : window.size()));
    if (placed)
        window.setGeometry(QRect(place, window.size()));
    // Fitted to its screen first, its least size is what that screen holds,
    // so that a size it was given there comes back.
    FitToScreen(window);
    if (asked.isValid() && asked.expandedTo(window.minimumSize()) == asked) {
        if (placed) {
            window.setGeometry(QRect(place, asked));
        } else {
            const QSize growth = asked - window.size();
            window.resize(asked);
            window.move(window.pos() - QPoint(growth.width() / 2, growth.height() / 2));
        }
        // A size larger than the screen shrinks to it.
        FitToScreen(window);
    }
    if (truth(settings.value(u"MainWindow/maximized"_s)).value_or(false))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void restoreColumns(DBGrid &grid, const QSettings &settings, const QString &group)
{
    // The columns it names, in its order, go first; a name of no column, or
    // one named before, is passed over.
    int place = 0;
    for (const QString &field : names(settings.value(group + u"/order"_s)))
        if (TColumn *column = columnNamed(grid, field); column && column->Index() >= place)
            column->setIndex(place++);
    const int narrowest = grid.horizontalHeader()->minimumSectionSize();
    const int widest = widestScreen();
    for (int i = 0; i < grid.ColumnCount(); ++i) {
        TColumn &column = grid.Columns(i);
        const std::optional<int> width = wholeNumber(settings.value(group + u"/widths/"_s + column.FieldName));
        if (width && *width >= narrowest && *width <= widest)
            column.setWidth(*width);
    }
}

} // namespace

void SaveMainWindow(const TFReg &window, QSettings &settings)
{
    // Its size and place when not maximised, so that it comes back to them.
    const QRect normal = window.normalGeometry();
    settings.setValue(u"MainWindow/position"_s, normal.topLeft());
    settings.setValue(u"MainWindow/size"_s, normal.size());
    settings.setValue(u"MainWindow/maximized"_s, window.isMaximized());
    for (const NamedGrid &named : Grids) {
        DBGrid &grid = *(window.*named.grid);
        const QString group = QString::fromUtf16(named.name);
        QStringList order;
        for (int i = 0; i < grid.ColumnCount(); ++i) {
            const TColumn &column = grid.Columns(i);
            order.append(column.FieldName);
            settings.setValue(group + u"/widths/"_s + column.FieldName, column.Width());
        }
        settings.setValue(group + u"/order"_s, order);
    }
}

void RestoreMainWindow(TFReg &window, const QSettings &settings)
{
    restoreGeometry(window, settings);
    for (const NamedGrid &named : Grids)
        restoreColumns(*(window.*named.grid), settings, QString::fromUtf16(named.name));
}

void RememberBetweenRuns(TFReg &window)
{
    QObject::connect(&window, &TFReg::firstShown, &window, [&window] {
        const auto settings = userSettings();
        RestoreMainWindow(window, *settings);
        if (settings->status() == QSettings::AccessError)
            Report::Log(u"Настройки окна не прочитаны из "_s + QDir::toNativeSeparators(settings->fileName()),
                        u"нет доступа к файлу"_s);
    });
    QObject::connect(&window, &TFReg::closing, &window, [&window] {
        if (!window.isVisible())
            return; // never shown: nothing in it is the user's
        const auto settings = userSettings();
        SaveMainWindow(window, *settings);
        settings->sync();
        // A file found damaged is written anew; one that cannot be written keeps the last run's.
        if (settings->status() == QSettings::AccessError)
            Report::Log(u"Настройки окна не сохранены в "_s + QDir::toNativeSeparators(settings->fileName()),
                        u"нет доступа к файлу"_s);
    });
}
