#include "ui/main/FMain.h"

#include "data/DataAccess.h"
#include "data/FilmQueries.h"
#include "data/Service.h"
#include "platform/db/Reopen.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/FormLifetime.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Progress.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/EdSrok.h"
#include "ui/dialogs/FAbout.h"
#include "ui/dialogs/ImportCsv.h"
#include "ui/dialogs/Manual.h"
#include "ui/dialogs/SelAct.h"
#include "ui/dialogs/SelCat.h"
#include "ui/dialogs/SelLic.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"
#include "ui/dialogs/VBox.h"
#include "ui/dialogs/VFilm.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/GridCsv.h"
#include "ui/main/GridExport.h"
#include "ui/main/GridPrint.h"
#include "ui/main/StatusCounts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int PanelHeight = 44;
// More than a tall window shows of the film list at the start.
constexpr int FirstFilmRows = 200;

// Whether the data module exists and the dataset of it is open.
bool isOpen(Query TDA::*dataSet)
{
    return DA && (DA->*dataSet).Active();
}

// Reopen, with the SQL-wait cursor.
void reopen(Query &dataSet, const std::function<void()> &atLast = {})
{
    WaitCursor wait(crSQLWait);
    Reopen(dataSet, atLast);
}

// Reads the dataset again after change, as reopen does, with the progress of
// a long read and its Cancel, then runs atLast; a cancelled read leaves the
// dataset, its SQL lines and parameter values, and its grid as they were.
// False when the user cancelled: the dataset is then as it was before.
bool readAgain(Query &dataSet, const QString &caption, const std::function<void()> &change,
               const std::function<void()> &atLast = {})
{
    WaitCursor wait(crSQLWait);
    const bool read = WithControlsDisabled(dataSet, [&] {
        WorkProgress progress(caption);
        if (!dataSet.ReadAgain(change, progress.reading(u"Чтение списка фильмов"_s)))
            return false;
        if (atLast)
            atLast();
        return true;
    });
    if (!read)
        Report::Log(caption + u": отменено"_s, dataSet.name());
    return read;
}

void reReadAndLocate(Query &dataSet, const QString &keyField, qint64 key)
{
    reopen(dataSet, [&] { dataSet.Locate(keyField, key); });
}

// A film list read again after a change: long at a large collection, so with
// its progress, which also lets the window take in what the user types meanwhile.
void reReadFilms(Query &films, qint64 current = 0)
{
    // The film the change was about, alone, where the list can place it.
    if (current > 0) {
        WaitCursor wait(crSQLWait);
        if (films.RefreshRow(current))
            return;
    }
    readAgain(
        films, u"Обновление списка"_s, [] {},
        [&] {
            if (current > 0)
                films.Locate(u"IndFilm"_s, current);
        });
}

// The box numbers the film lists show come from Box: read it again after a
// box changed, so "№ коробки" never shows a box as it was.
void reReadBoxNumbers()
{
    Reopen(DA->Box);
}

// What the user chose in a list, for a message about it.
QString chosenName(TFormSelNameList &list)
{
    return list.SelName;
}

QString chosenName(TFormSelLic &)
{
    return DA->Lica.FieldByName(u"Name"_s).AsString();
}

// After a box another program deleted was refused: the boxes as they are now.
void reReadBoxes()
{
    reReadBoxNumbers();
    reopen(DA->Boxis);
}

qint64 keyOf(Query &dataSet, const QString &keyField)
{
    return dataSet.FieldByName(keyField).AsLargeInt();
}

// A disc that is out goes to a second person only when the user says so.
bool mayLendAgain(qint64 film)
{
    std::optional<OpenLending> out;
    {
        WaitCursor wait(crSQLWait);
        out = OpenLendingOf(film);
    }
    if (!out)
        return true;
    const QString since = OleDate::dateTimeText(out->since);
    const QString lent =
        out->person.isEmpty()
            ? QString(u"Фильм уже выдан с "_s + since + u"; того, кому он выдан, нет в списке людей."_s)
            : QString(u"Фильм уже выдан: "_s + out->person + u", с "_s + since + u'.');
    return Application.MessageBox(lent + u"\nВыдать его ещё раз?"_s, u"Выдача фильма"_s,
                                  MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2)
           == IDYES;
}

// A row that could not be read stops its command: an editor filled with
// nothing would write the blanks over the row.
bool readOrTell(bool read, const QString &table)
{
    if (!read)
        Application.MessageBox(u"Не удалось прочитать запись из таблицы "_s + table
                                   + u". Команда не выполнена; подробности записаны в журнал "_s
                                   + QDir::toNativeSeparators(Report::LogFile()) + u'.',
                               Application.Title, MB_OK | MB_ICONERROR);
    return read;
}

} // namespace

TFReg::TFReg(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(u"Список фильмов"_s);
    setWindowIcon(Glyph(u"app"_s));
    createControls();
    createFilterControls();
    createTabOrder();
    createGridColumns();
    createActions();
    createMenus();
    wireHandlers();
    new CatalogueWatch(*this);

    // 739 × 569 outside; the client area is what the controls are placed in.
    const FormScale scale(this);
    resize(scale({731, 535}));
    setMinimumSize(scale({712, 366}));
    move(screen()->availableGeometry().center() - rect().center());
}

TFReg::~TFReg()
{
    // The focus moves and the tabs go while the children go; by then nothing
    // here may react.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(PageControl, nullptr, this, nullptr);
    // The filter keeps its actor and category lists for the next use; they go with the window.
    delete FormSelAct;
    FormSelAct = nullptr;
    delete FormSelCat;
    FormSelCat = nullptr;
}

void TFReg::createControls()
{
    Panel = new QFrame(this);
    Panel->setFrameShape(QFrame::StyledPanel);
    ExitBitBtn = MakeBitBtn(Panel, u"  В&ыход    "_s, u"exit"_s, {538, 9, 85, 27});
    HelpBitBtn = MakeBitBtn(Panel, u"&Версия      "_s, u"help"_s, {634, 9, 85, 27});
    Counts = new StatusCounts(*this, Panel);
    Place(Counts, {8, 13, 520, 20});

    PageControl = new QTabWidget(this);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    PageControl->addTab(TabSheet1, u"&Фильмы"_s);
    PageControl->addTab(TabSheet2, u"&Коробки"_s);
    PageControl->addTab(TabSheet3, u"Ф&ильтр"_s);
    PageControl->addTab(TabSheet4, u"На &просмотре"_s);

    GridFilm = new DBGrid(TabSheet1);
    Place(GridFilm, {0, 0, 723, 293});
    GridFilm->setMinimumHeight(FormScale(GridFilm).y(75));
    ActorGrid = new DBGrid(TabSheet1);
    Place(ActorGrid, {0, 295, 277, 82});
    CatGrid = new DBGrid(TabSheet1);
    Place(CatGrid, {0, 379, 277, 82});
    ListGrid = new DBGrid(TabSheet1);
    Place(ListGrid, {284, 295, 437, 166});

    BoxGrid = new DBGrid;
    BoxGrid->setFixedWidth(FormScale(BoxGrid).x(204));
    GridFilms = new DBGrid;
    auto *boxes = new QHBoxLayout(TabSheet2);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(0);
    boxes->addWidget(BoxGrid);
    boxes->addWidget(GridFilms);

    ViewGrid = new DBGrid;
    auto *view = new QHBoxLayout(TabSheet4);
    view->setContentsMargins(0, 0, 0, 0);
    view->addWidget(ViewGrid);

    PageControl->setCurrentWidget(TabSheet4); // as laid out; the first show turns to the films

    const std::pair<DBGrid *, const char16_t *> names[] = {
        {GridFilm, u"Фильмы"}, {ActorGrid, u"Актеры"},           {CatGrid, u"Категории"},     {ListGrid, u"Выдачи"},
        {BoxGrid, u"Коробки"}, {GridFilms, u"Фильмы в коробке"}, {ViewGrid, u"На просмотре"},
    };
    for (const auto &[grid, name] : names)
        grid->setAccessibleName(QString::fromUtf16(name));
}

void TFReg::createFilterControls()
{
    const auto edit = [this](QLabel *label, const QRect &place, const QString &name) {
        QLineEdit *made = MakeEdit(TabSheet3, place);
        made->setAccessibleName(name);
        label->setBuddy(made);
        label->adjustSize(); // with a buddy the mnemonic's "&" is no longer shown
        return made;
    };
    const auto chooser = [this](const QString &name, int left) {
        auto *button = new QPushButton(u"..."_s, TabSheet3);
        Place(button, {left, 36, 21, 21});
        button->setAccessibleName(name);
        ClickOnEnter(button);
        return button;
    };
    Label3 = MakeLabel(TabSheet3, u"Н&азвание:"_s, 8, 8);
    EditNazv = edit(Label3, {68, 4, 165, 21}, u"Название"_s);
    Label4 = MakeLabel(TabSheet3, u"&Name:"_s, 240, 8);
    EditName = edit(Label4, {276, 4, 165, 21}, u"Name"_s);
    Label5 = MakeLabel(TabSheet3, u"При&мечание:"_s, 456, 8);
    EditRem = edit(Label5, {526, 4, 165, 21}, u"Примечание"_s);
    Label2 = MakeLabel(TabSheet3, u"Ка&тегория:"_s, 8, 40);
    EditKat = edit(Label2, {68, 36, 141, 21}, u"Категория"_s);
    MakeShowOnly(EditKat);
    Button2 = chooser(u"Выбрать категорию"_s, 212);
    Label1 = MakeLabel(TabSheet3, u"Акт&ер:"_s, 240, 40);
    EditAct = edit(Label1, {276, 36, 141, 21}, u"Актер"_s);
    MakeShowOnly(EditAct);
    Button1 = chooser(u"Выбрать актера"_s, 420);
    Button3 = new QPushButton(u"&Очистить"_s, TabSheet3);
    Place(Button3, {456, 33, 72, 25});
    Button3->setAccessibleName(u"Очистить"_s);
    ClickOnEnter(Button3);
    BitBtnLists = MakeBitBtn(TabSheet3, u" &Найти...  "_s, u"find"_s, {606, 32, 85, 27});
    GridFind = new DBGrid(TabSheet3);
    Place(GridFind, {0, 64, 723, 399});
    GridFind->setMinimumHeight(FormScale(GridFind).y(75));
    GridFind->setAccessibleName(u"Найденные фильмы"_s);
}

void TFReg::createTabOrder()
{
    // Tab passes over the controls of the tabs not shown. The filter's go
    // from its search button through the typed fields to the result, then
    // the choosers of an actor and a category.
    QWidget *order[] = {PageControl->tabBar(),
                        GridFilm,
                        ActorGrid,
                        CatGrid,
                        ListGrid,
                        BoxGrid,
                        GridFilms,
                        BitBtnLists,
                        EditNazv,
                        EditName,
                        EditRem,
                        GridFind,
                        Button1,
                        Button2,
                        EditAct,
                        EditKat,
                        Button3,
                        ViewGrid,
                        ExitBitBtn,
                        HelpBitBtn};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void TFReg::createGridColumns()
{
    struct Column {
        const char16_t *field, *title;
        int width;
    };
    const auto columns = [](DBGrid *grid, std::initializer_list<Column> list) {
        for (const Column &c : list)
            grid->AddColumn(QString::fromUtf16(c.field), QString::fromUtf16(c.title), c.width);
    };
    columns(GridFilm, {{u"LookBox", u"№ коробки", 62},
                       {u"IndFilm", u"№ диска", 50},
                       {u"NameR", u"Название", 211},
                       {u"NameE", u"Name ", 213},
                       {u"STime", u"Время", 47},
                       {u"Prim", u"Примечание", 290}});
    columns(ActorGrid, {{u"Name", u"Актер", 242}});
    columns(CatGrid, {{u"Name", u"Категория", 241}});
    columns(ListGrid, {{u"Data", u"Отдан", 59},
                       {u"Vozvr", u"Возвращен", 63},
                       {u"LookLic", u"ФИО", 135},
                       {u"LookTel", u"Телефон", 92},
                       {u"LookAdr", u"Адрес", 213},
                       {u"LookPrim", u"Примечание", 212}});
    columns(BoxGrid, {{u"Nomer", u"№ коробки", 63}, {u"Prim", u"Примечание", 107}});
    columns(GridFilms, {{u"IndFilm", u"№ диска", 49},
                        {u"NameR", u"Название", 164},
                        {u"NameE", u"Name", 168},
                        {u"STime", u"Время", 48},
                        {u"Prim", u"Примечание", 414}});
    columns(GridFind, {{u"LookBox", u"№ коробки", 62},
                       {u"IndFilm", u"№ диска", 50},
                       {u"NameR", u"Название", 211},
                       {u"NameE", u"Name ", 213},
                       {u"STime", u"Время", 49},
                       {u"Prim", u"Примечание", 290}});
    columns(ViewGrid, {{u"Data", u"Отдан", 97},
                       {u"Vozvr", u"Возвращен", 97},
                       {u"LookLic", u"ФИО", 148},
                       {u"LookInd", u"№ диска", 50},
                       {u"LookFilmR", u"Название", 166},
                       {u"LookFilmE", u"Name", 204}});
}

QAction *TFReg::makeAction(const QString &caption, const QString &category, const QString &glyph)
{
    auto *action = new QAction(Glyph(glyph), caption, this);
    action->setProperty("category", category);
    return action;
}

void TFReg::createActions()
{
    // F1: the guide, in the help window.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this] { ShowManual(this); });
    AddLine = makeAction(u"Добавить"_s, u"Edit"_s, u"add"_s);
    ViewLine = makeAction(u"Просмотр"_s, u"Edit"_s, u"view"_s);
    EditLine = makeAction(u"Измененить"_s, u"Edit"_s, u"edit"_s);
    DelLine = makeAction(u"Удалить"_s, u"Edit"_s, u"delete"_s);
    Vozvrat = makeAction(u"Возврат"_s, u"Edit"_s, u"return"_s);
    ALists = makeAction(u"Списки..."_s, u"Lists"_s, u"find"_s);
    AExcel = makeAction(u"Список в Excel..."_s, u"Lists"_s, u"excel"_s);
    APrint = makeAction(u"Печать..."_s, u"Lists"_s, u"view"_s);
    ASaveList = makeAction(u"Сохранить список..."_s, u"Lists"_s, u"sheetpencil"_s);
    AToBox = makeAction(u"Добавить в коробку..."_s, u"Function"_s, u"tobox"_s);
    AFromBox = makeAction(u"Убрать из коробки..."_s, u"Function"_s, u"frombox"_s);
    AImportCsv = makeAction(u"Загрузить из CSV..."_s, u"Lists"_s, u"add"_s);
    ASrok = makeAction(u"Срок возврата..."_s, u"Edit"_s, u"due"_s);
    BindToAction(BitBtnLists, ALists);

    // The grids run these keys themselves, for the grid in focus and as its
    // menu allows; here they are only shown in the menus.
    const std::pair<QAction *, QList<QKeySequence>> keys[] = {
        {AddLine, {Qt::Key_Insert}},
        {ViewLine, {Qt::Key_Return, Qt::Key_Enter}},
        {EditLine, {Qt::Key_F2}},
        {DelLine, {Qt::Key_Delete}},
    };
    for (const auto &[action, sequences] : keys) {
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, Reporting([this] {
                PageControl->setCurrentWidget(TabSheet3);
                EditNazv->setFocus(Qt::ShortcutFocusReason);
            }));
}

QMenu *TFReg::makeMenu(DBGrid *grid, std::initializer_list<QAction *> items, void (TFReg::*onPopup)())
{
    auto *menu = new QMenu(this);
    for (QAction *item : items) {
        if (item)
            menu->addAction(item);
        else
            menu->addSeparator();
    }
    connect(menu, &QMenu::aboutToShow, this, Reporting(this, onPopup));
    grid->setPopupMenu(menu);
    return menu;
}

void TFReg::createMenus()
{
    QAction *const line = nullptr; // a separator
    GridMenuFilm =
        makeMenu(GridFilm, {AddLine, ViewLine, EditLine, line, AToBox, AFromBox, line, DelLine, line, AImportCsv},
                 &TFReg::GridMenuFilmPopup);
    GridMenuLAct = makeMenu(ActorGrid, {AddLine, DelLine}, &TFReg::GridMenuLActPopup);
    GridMenuLCat = makeMenu(CatGrid, {AddLine, DelLine}, &TFReg::GridMenuLCatPopup);
    GridMenuLDv = makeMenu(ListGrid, {AddLine, Vozvrat, ASrok, DelLine}, &TFReg::GridMenuLDvPopup);
    GridMenuBox = makeMenu(BoxGrid, {AddLine, ViewLine, EditLine, line, DelLine}, &TFReg::GridMenuBoxPopup);
    GridMenuFilms = makeMenu(GridFilms, {ViewLine, EditLine, line, AToBox, AFromBox, line, AExcel, APrint, ASaveList},
                             &TFReg::GridMenuFilmsPopup);
    GridMenuFind = makeMenu(GridFind, {AExcel, APrint, ASaveList, line, ViewLine, EditLine}, &TFReg::GridMenuFindPopup);
    GridMenuView = makeMenu(ViewGrid, {Vozvrat, ASrok, AExcel, APrint, ASaveList}, &TFReg::GridMenuViewPopup);
}

void TFReg::wireHandlers()
{
    connect(ExitBitBtn, &QPushButton::clicked, this, Reporting(this, &TFReg::ExitBitBtnClick));
    connect(AddLine, &QAction::triggered, this, Reporting(this, &TFReg::AddLineExecute));
    connect(ViewLine, &QAction::triggered, this, Reporting(this, &TFReg::ViewLineExecute));
    connect(EditLine, &QAction::triggered, this, Reporting(this, &TFReg::EditLineExecute));
    connect(DelLine, &QAction::triggered, this, Reporting(this, &TFReg::DelLineExecute));
    connect(AToBox, &QAction::triggered, this, Reporting(this, &TFReg::AToBoxExecute));
    connect(AFromBox, &QAction::triggered, this, Reporting(this, &TFReg::AFromBoxExecute));
    connect(Vozvrat, &QAction::triggered, this, Reporting(this, &TFReg::VozvratExecute));
    connect(ASrok, &QAction::triggered, this, Reporting(this, &TFReg::ASrokExecute));
    connect(AExcel, &QAction::triggered, this, Reporting(this, &TFReg::AExcelExecute));
    connect(APrint, &QAction::triggered, this, Reporting(this, &TFReg::APrintExecute));
    connect(ASaveList, &QAction::triggered, this, Reporting(this, &TFReg::ASaveListExecute));
    connect(AImportCsv, &QAction::triggered, this, Reporting(this, &TFReg::AImportCsvExecute));
    connect(HelpBitBtn, &QPushButton::clicked, this, Reporting(this, &TFReg::HelpBitBtnClick));
    connect(ALists, &QAction::triggered, this, Reporting(this, &TFReg::AListsExecute));
    connect(Button1, &QPushButton::clicked, this, Reporting(this, &TFReg::Button1Click));
    connect(Button2, &QPushButton::clicked, this, Reporting(this, &TFReg::Button2Click));
    connect(Button3, &QPushButton::clicked, this, Reporting(this, &TFReg::Button3Click));
    connect(GridFilm, &DBGrid::cellClick, this, Reporting(this, &TFReg::DBGridFilmCellClick));
    connect(GridFilm, &DBGrid::entered, this, Reporting(this, &TFReg::GridMenuFilmPopup));
    connect(GridFilm, &DBGrid::titleClick, this, Reporting(this, &TFReg::GridFilmTitleClick));
    connect(GridFilms, &DBGrid::titleClick, this, Reporting(this, &TFReg::GridFilmsTitleClick));
    connect(GridFind, &DBGrid::titleClick, this, Reporting(this, &TFReg::GridFindTitleClick));
    for (DBGrid *grid : {GridFilm, BoxGrid, GridFilms, GridFind})
        connect(grid, &DBGrid::dblClick, this, Reporting([this, grid] { grid->RunMenuItem(ViewLine); }));
    // The boxes tab is left when another tab is chosen, however it is chosen
    // (the focus need not move: the window may not be active after a
    // dialog), or when the focus goes from its controls to the window's
    // others; a dialog opened over the window does not leave it.
    connect(PageControl, &QTabWidget::currentChanged, this, Reporting([this, shown = TabSheet4](int) mutable {
                QWidget *left = std::exchange(shown, PageControl->currentWidget());
                if (left == TabSheet2)
                    TabSheet2Exit();
            }));
    connect(qApp, &QApplication::focusChanged, this, Reporting([this](QWidget *old, QWidget *now) {
                if (old && now && TabSheet2->isAncestorOf(old) && now->window() == this
                    && !PageControl->isAncestorOf(now) && PageControl->currentWidget() == TabSheet2)
                    TabSheet2Exit();
            }));
    for (QWidget *tab : {TabSheet1, TabSheet2, TabSheet3, TabSheet4})
        tab->installEventFilter(this);
}

void TFReg::BindDataSources()
{
    // Two catalogues open at once are told apart by their windows' titles.
    setWindowTitle(u"Список фильмов — "_s + DA->ADOCn.Title());
    Counts->Bind();
    // Letters typed into a film list find a film by its title.
    for (DBGrid *grid : {GridFilm, GridFilms, GridFind})
        grid->setSearchField(u"NameR"_s);
    GridFilm->setDataSource(&DA->DSFilm);
    ActorGrid->setDataSource(&DA->DSListAct);
    CatGrid->setDataSource(&DA->DSListCat);
    ListGrid->setDataSource(&DA->DSDvij);
    BoxGrid->setDataSource(&DA->DSBoxis);
    GridFilms->setDataSource(&DA->DSFilms);
    GridFind->setDataSource(&DA->DSFind);
    ViewGrid->setDataSource(&DA->DSView);
    showDueDates();
}

void TFReg::showDueDates()
{
    for (int i = 0; i < ViewGrid->ColumnCount(); ++i)
        if (ViewGrid->Columns(i).FieldName == u"Srok"_s)
            return;
    if (!DA->DueDates())
        return;
    // A disc still out is late from the day after the one it should have come back by.
    const auto late = [](Query &lendings) {
        return [&lendings](int row) {
            const Field *due = lendings.FindField(u"Srok"_s);
            const Field *back = lendings.FindField(u"Vozvr"_s);
            const QVariant day = due ? lendings.valueAt(row, *due) : QVariant();
            return !day.isNull() && std::floor(day.toDouble()) < OleDate::today()
                   && (!back || lendings.valueAt(row, *back).isNull());
        };
    };
    for (const auto &[grid, lendings, width] :
         {std::tuple(ViewGrid, &DA->View, 97), std::tuple(ListGrid, &DA->Dvij, 63)}) {
        grid->AddColumn(u"Srok"_s, u"Вернуть до"_s, width);
        grid->setRowMark(late(*lendings), u"просрочен"_s);
        connect(Counts, &StatusCounts::dayTurned, grid, &DBGrid::marksChanged, Qt::UniqueConnection);
    }
}

bool TFReg::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        ReportErrors([this] { GridMenuFilmPopup(); });
    return QWidget::event(event);
}

bool TFReg::eventFilter(QObject *watched, QEvent *event)
{
    // A tab that was hidden learns its size only when it is shown.
    if (event->type() == QEvent::Resize && (watched == TabSheet1 || watched == TabSheet3))
        FormResize();
    // A tab's own show, not the window's coming back from the task bar.
    if (event->type() == QEvent::Show && !event->spontaneous() && DA) {
        if (watched == TabSheet2)
            ReportErrors([this] { TabSheet2Show(); });
        if (watched == TabSheet3)
            ReportErrors([this] { TabSheet3Show(); });
        if (watched == TabSheet4)
            ReportErrors([this] { TabSheet4Show(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TFReg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int panelHeight = FormScale(this).y(PanelHeight);
    Panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    PageControl->setGeometry(0, 0, width(), height() - panelHeight);
    FormResize();
}

void TFReg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        ReportErrors([this] { FormShow(); });
    if (!std::exchange(m_shownOnce, true))
        emit firstShown();
}

void TFReg::closeEvent(QCloseEvent *event)
{
    emit closing();
    QWidget::closeEvent(event);
}

void TFReg::FormShow()
{
    {
        WaitCursor wait(crSQLWait);
        DA->ADOCn.Open();
        // The boxes tab's list, the names its films look up and the discs out
        // wait on no film: a server reads them with the film list's first rows.
        Query::ReadWithNext({&DA->Boxis, &DA->Director, &DA->Lent});
        // The film list is the one read that grows with the collection: the
        // window shows its first screen at once, and the rest is read on.
        DA->Film.OpenReadingOn(FirstFilmRows);
        // Those that wait on no other go to a server together.
        Query::OpenTogether({&DA->ListAct, &DA->ListCat, &DA->Dvij, &DA->Boxis});
        for (Query *query : {&DA->Film, &DA->ListAct, &DA->ListCat, &DA->Dvij, &DA->Boxis, &DA->Films})
            if (!query->Active())
                query->Open();
    }
    PageControl->setCurrentIndex(0);
    // Not the first button: a stray Space or Enter would end the program.
    GridFilm->setFocus(Qt::OtherFocusReason);
    GridMenuFilmPopup();
}

void TFReg::FormResize()
{
    const FormScale scale(this);
    ExitBitBtn->move(Panel->width() - scale.x(197), ExitBitBtn->y());
    Counts->resize(std::max(0, ExitBitBtn->x() - Counts->x() - scale.x(8)), Counts->height());
    HelpBitBtn->move(Panel->width() - scale.x(97), HelpBitBtn->y());
    GridFilm->setGeometry(0, 0, TabSheet1->width(),
                          std::max(TabSheet1->height() - scale.y(170), GridFilm->minimumHeight()));
    ActorGrid->move(0, TabSheet1->height() - scale.y(168));
    CatGrid->move(0, TabSheet1->height() - scale.y(84));
    ListGrid->setGeometry(scale.x(284), TabSheet1->height() - scale.y(168), TabSheet1->width() - scale.x(286),
                          ListGrid->height());
    const int findHeight = std::max(TabSheet3->height() - scale.y(64), GridFind->minimumHeight());
    GridFind->setGeometry(0, TabSheet3->height() - findHeight, TabSheet3->width(), findHeight);
}

void TFReg::TabSheet2Exit()
{
    if (DA)
        reReadFilms(DA->Film);
}

void TFReg::TabSheet2Show()
{
    // A command of another tab may have put a film into the current box.
    if (DA->Boxis.Active())
        reopen(DA->Films);
}

void TFReg::ExitBitBtnClick()
{
    close();
}

void TFReg::GridMenuFilmPopup()
{
    if (!isOpen(&TDA::Film))
        return;
    const bool current = DA->Film.RecNo() > 0;
    for (QAction *action : {ALists, AToBox, ViewLine, EditLine, DelLine})
        action->setEnabled(current);
    AFromBox->setEnabled(DA->Film.FieldByName(u"toBox"_s).AsLargeInt() > 0);
}

void TFReg::DBGridFilmCellClick()
{
    GridMenuFilmPopup();
}

void TFReg::GridMenuFilmsPopup()
{
    if (!isOpen(&TDA::Films))
        return;
    const bool current = DA->Films.RecNo() > 0;
    for (QAction *action : {ALists, AFromBox, ViewLine, EditLine, DelLine})
        action->setEnabled(current);
    AToBox->setEnabled(true);
    for (QAction *action : {AExcel, APrint, ASaveList})
        action->setEnabled(!DA->Films.IsEmpty());
}

void TFReg::GridMenuBoxPopup()
{
    if (!isOpen(&TDA::Boxis))
        return;
    const bool current = DA->Boxis.RecNo() > 0;
    for (QAction *action : {ViewLine, EditLine, DelLine})
        action->setEnabled(current);
}

void TFReg::GridMenuLActPopup()
{
    DelLine->setEnabled(false);
    if (isOpen(&TDA::ListAct))
        DelLine->setEnabled(DA->ListAct.RecNo() > 0);
}

void TFReg::GridMenuLCatPopup()
{
    DelLine->setEnabled(false);
    if (isOpen(&TDA::ListCat))
        DelLine->setEnabled(DA->ListCat.RecNo() > 0);
}

void TFReg::GridMenuLDvPopup()
{
    // Only a lending that has come back may be deleted from the history; only
    // one still out has a day to come back by.
    if (isOpen(&TDA::Dvij)) {
        const bool back = DA->Dvij.FieldByName(u"Vozvr"_s).AsDateTime() > 1;
        DelLine->setEnabled(back);
        ASrok->setEnabled(DA->DueDates() && DA->Dvij.RecNo() > 0 && !back);
    } else {
        ASrok->setEnabled(false);
    }
}

void TFReg::GridMenuFindPopup()
{
    if (!DA)
        return;
    for (QAction *action : {AExcel, APrint, ASaveList})
        action->setEnabled(!DA->Find.IsEmpty());
    const bool current = DA->Find.RecNo() > 0;
    ViewLine->setEnabled(current);
    EditLine->setEnabled(current);
}

void TFReg::GridMenuViewPopup()
{
    if (!DA)
        return;
    for (QAction *action : {AExcel, APrint, ASaveList})
        action->setEnabled(!DA->View.IsEmpty());
    ASrok->setEnabled(DA->DueDates() && DA->View.Active() && DA->View.RecNo() > 0);
}

// Reads the dataset again in a new order; it then stands on its first row.
void TFReg::resort(Query &dataSet, int orderLine, const QString &order)
{
    readAgain(dataSet, u"Сортировка"_s, [&] { dataSet.SQL[orderLine] = order; });
}

void TFReg::GridFilmTitleClick(TColumn &column)
{
    if (column.FieldName != u"LookBox"_s)
        resort(DA->Film, TDA::FilmOrderLine, FilmOrderText(column.FieldName));
}

// By the field of the column clicked, wherever the user has dragged it; the
// running time does not sort the films of a box.
void TFReg::GridFilmsTitleClick(TColumn &column)
{
    if (column.FieldName != u"STime"_s)
        resort(DA->Films, TDA::FilmsOrderLine, FilmOrderText(column.FieldName));
}

void TFReg::GridFindTitleClick(TColumn &column)
{
    resort(DA->Find, TDA::FindOrderLine, FilmOrderText(column.FieldName));
}

void TFReg::AddLineExecute()
{
    if (GridFilm->Focused()) {
        WithForm(FormEFilm, [](TFormEFilm &editor) {
            TFilmRec rec; // a new film: no key, no box, no director, no running time
            if (!editor.EditFilm(rec))
                return;
            WriteFilm(rec);
            reReadFilms(DA->Film, rec.IndFilm);
        });
    }
    if (BoxGrid->Focused()) {
        WithForm(FormEBox, [](TFormEBox &editor) {
            TBoxRec rec;
            if (!editor.EditBox(rec))
                return;
            if (WriteBox(rec))
                reReadBoxNumbers();
            reReadAndLocate(DA->Boxis, u"IndBox"_s, rec.IndBox);
        });
    }
    if (ActorGrid->Focused())
        addLink(FormSelAct, InsertListAct, DA->ListAct, u"ListAct"_s);
    if (CatGrid->Focused())
        addLink(FormSelCat, InsertListCat, DA->ListCat, u"ListCat"_s);
    if (ListGrid->Focused())
        addLink(FormSelLic, InsertDvij, DA->Dvij, u"Dvij"_s, [](qint64 film) { return mayLendAgain(film); });
}

template <class Picker>
void TFReg::addLink(Picker *&picker, void (*insert)(qint64, qint64, const QString &), Query &links,
                    const QString &table, const std::function<bool(qint64 film)> &mayInsert)
{
    // Links and lendings belong to a film: with none current there is nothing to link.
    if (DA->Film.RecNo() == 0)
        return;
    const qint64 film = keyOf(DA->Film, u"IndFilm"_s);
    WithForm(picker, [&](Picker &list) {
        const qint64 key = list.Select();
        if (key <= 0)
            return;
        // Not inserted, the list still shows what the file now holds.
        if (mayInsert && !mayInsert(film)) {
            reopen(links);
            return;
        }
        try {
            WaitCursor wait(crSQLWait);
            insert(film, key, chosenName(list));
        } catch (const std::exception &) {
            // The film or the entry has gone meanwhile: the lists show what is there now.
            ShowWriteError(table, std::current_exception());
            for (Query *lookup : links.lookupSources())
                reopen(*lookup);
            reReadFilms(DA->Film, film);
        }
        reopen(links);
    });
}

void TFReg::deleteLink(Query &links, const QString &table, const QString &keyField)
{
    if (links.RecNo() == 0)
        return;
    {
        WaitCursor wait(crSQLWait);
        DeleteWhere(table, keyField, keyOf(links, keyField));
    }
    reopen(links);
}

const DBGrid *TFReg::focusedGrid() const
{
    return qobject_cast<const DBGrid *>(QApplication::focusWidget());
}

Query *TFReg::focusedFilmsOrBoxes(bool *isBox) const
{
    *isBox = BoxGrid->Focused();
    if (*isBox)
        return &DA->Boxis;
    for (DBGrid *grid : {GridFilm, GridFilms, GridFind})
        if (grid->Focused())
            return grid->dataSet();
    return nullptr;
}

void TFReg::ViewLineExecute()
{
    bool isBox = false;
    Query *dataSet = focusedFilmsOrBoxes(&isBox);
    // Nothing current: there is nothing to show.
    if (!dataSet || dataSet->RecNo() == 0)
        return;
    if (isBox) {
        TBoxRec rec;
        rec.IndBox = keyOf(*dataSet, u"IndBox"_s);
        if (!readOrTell(ReadBox(rec), u"Box"_s))
            return;
        WithForm(FormVBox, [&rec](TFormVBox &viewer) { viewer.ViewBox(rec); });
    } else {
        TFilmRec rec;
        rec.IndFilm = keyOf(*dataSet, u"IndFilm"_s);
        if (!readOrTell(ReadFilm(rec), u"Film"_s))
            return;
        WithForm(FormVFilm, [&rec](TFormVFilm &viewer) { viewer.ViewFilm(rec); });
    }
}

void TFReg::EditLineExecute()
{
    bool isBox = false;
    Query *dataSet = focusedFilmsOrBoxes(&isBox);
    // Nothing current: what the user would type must not become a new row.
    if (!dataSet || dataSet->RecNo() == 0)
        return;
    if (isBox)
        editBox(keyOf(*dataSet, u"IndBox"_s));
    else
        editFilm(*dataSet, keyOf(*dataSet, u"IndFilm"_s));
}

void TFReg::editFilm(Query &dataSet, qint64 key)
{
    TFilmRec rec;
    rec.IndFilm = key;
    if (!readOrTell(ReadFilm(rec), u"Film"_s))
        return;
    WithForm(FormEFilm, [&](TFormEFilm &editor) {
        if (!editor.EditFilm(rec))
            return;
        WriteFilm(rec); // the editor has no box field: the film keeps its box
        reReadFilms(dataSet, rec.IndFilm);
    });
}

void TFReg::editBox(qint64 key)
{
    TBoxRec rec;
    rec.IndBox = key;
    if (!readOrTell(ReadBox(rec), u"Box"_s))
        return;
    WithForm(FormEBox, [&rec](TFormEBox &editor) {
        if (!editor.EditBox(rec))
            return;
        if (WriteBox(rec))
            reReadBoxNumbers();
        reReadAndLocate(DA->Boxis, u"IndBox"_s, rec.IndBox);
    });
}

void TFReg::DelLineExecute()
{
    // The grid is the one focused when the command came: once the question has
    // closed, the focus comes back to it only when the window manager says so.
    const DBGrid *grid = focusedGrid();
    if (Application.MessageBox(u"Вы действительно хотите удалить строку?"_s, u"Удаление строки"_s,
                               MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO)
        != IDYES)
        return;
    if (grid == GridFilm && DA->Film.RecNo() > 0) {
        {
            WaitCursor wait(crSQLWait);
            DeleteWhere(u"Film"_s, u"IndFilm"_s, keyOf(DA->Film, u"IndFilm"_s));
        }
        DA->Film.Refresh();
    }
    if (grid == BoxGrid && DA->Boxis.RecNo() > 0) {
        {
            WaitCursor wait(crSQLWait);
            DeleteBox(keyOf(DA->Boxis, u"IndBox"_s));
        }
        DA->Film.Refresh();
        reReadBoxNumbers();
        DA->Boxis.Refresh(); // the deleted box leaves the box list at once
    }
    if (grid == ActorGrid)
        deleteLink(DA->ListAct, u"ListAct"_s, u"IndLAct"_s);
    if (grid == CatGrid)
        deleteLink(DA->ListCat, u"ListCat"_s, u"IndLCat"_s);
    if (grid == ListGrid)
        deleteLink(DA->Dvij, u"Dvij"_s, u"IndDvij"_s);
}

void TFReg::AToBoxExecute()
{
    if (GridFilm->Focused()) {
        const qint64 film = keyOf(DA->Film, u"IndFilm"_s);
        WithForm(SelectNForm, [film](TSelectNForm &chooser) {
            if (ShowModal(&chooser) != mrOk)
                return;
            const qint64 box = chooser.SelInd;
            const QString number = box != 0 ? DA->BoxQuery.FieldByName(u"Nomer"_s).AsString() : QString();
            WaitCursor wait(crSQLWait);
            bool written = false;
            WithControlsDisabled(DA->Film, [&] {
                // A box key of 0 names no box: the film is then in none at all.
                written = WriteBoxOfFilm(film, box != 0 ? QVariant(box) : QVariant(), number);
                DA->Film.Refresh();
            });
            if (!written)
                reReadBoxes();
        });
    }
    if (GridFilms->Focused()) {
        const qint64 box = DA->Boxis.RecNo() > 0 ? keyOf(DA->Boxis, u"IndBox"_s) : 0;
        const QString number = box != 0 ? DA->Boxis.FieldByName(u"Nomer"_s).AsString() : QString();
        WithForm(SelectFForm, [box, &number](TSelectFForm &chooser) {
            if (ShowModal(&chooser) != mrOk)
                return;
            const qint64 film = chooser.SelInd;
            WaitCursor wait(crSQLWait);
            if (!WriteBoxOfFilm(film, box != 0 ? QVariant(box) : QVariant(), number))
                reReadBoxes();
            reopen(DA->Films);
        });
    }
}

void TFReg::AFromBoxExecute()
{
    const DBGrid *grid = focusedGrid();
    if (Application.MessageBox(u"Вы действительно хотите убрать фильм из коробки?"_s, u"Убрать фильм из коробки"_s,
                               MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO)
        != IDYES)
        return;
    if (grid == GridFilm && DA->Film.RecNo() > 0) {
        {
            WaitCursor wait(crSQLWait);
            WriteBoxOfFilm(keyOf(DA->Film, u"IndFilm"_s), 0);
        }
        DA->Film.Refresh();
    }
    if (grid == GridFilms && DA->Films.RecNo() > 0) {
        WaitCursor wait(crSQLWait);
        WriteBoxOfFilm(keyOf(DA->Films, u"IndFilm"_s), 0);
        reopen(DA->Films);
    }
}

void TFReg::VozvratExecute()
{
    if (!DA)
        return;
    if (PageControl->currentIndex() == 0)
        markReturned(DA->Dvij, u"Dvij"_s);
    if (PageControl->currentIndex() == 3 && markReturned(DA->View, u"View"_s) && DA->Dvij.Active())
        reopen(DA->Dvij); // the current film's history shows the return too
}

// Today, without a time of day, as the day the disc came back; false when
// there was nothing to mark, the user kept the date it has, or the write
// was refused.
bool TFReg::markReturned(Query &lendings, const QString &table)
{
    // No lending current: nothing to mark, and no lending may come of it.
    if (lendings.RecNo() == 0)
        return false;
    // A date already there is the real day it came back: replaced only when the user says so.
    const TDateTime returned = lendings.FieldByName(u"Vozvr"_s).AsDateTime();
    if (returned > 1
        && Application.MessageBox(u"Фильм уже возвращен "_s + OleDate::dateTimeText(returned)
                                      + u".\nЗаменить дату возврата сегодняшней?"_s,
                                  u"Возврат"_s, MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2)
               != IDYES)
        return false;
    return writeLending(lendings, table, [&] { lendings.FieldByName(u"Vozvr"_s).setAsDateTime(OleDate::today()); });
}

void TFReg::ASrokExecute()
{
    if (!DA || !DA->DueDates())
        return;
    if (PageControl->currentIndex() == 0 && setDueDate(DA->Dvij, u"Dvij"_s) && DA->View.Active())
        reopen(DA->View);
    if (PageControl->currentIndex() == 3 && setDueDate(DA->View, u"View"_s) && DA->Dvij.Active())
        reopen(DA->Dvij);
}

// The day the current lending should come back by, as the user chooses it;
// false when nothing was written.
bool TFReg::setDueDate(Query &lendings, const QString &table)
{
    if (lendings.RecNo() == 0)
        return false;
    const Field &field = lendings.FieldByName(u"Srok"_s);
    const std::optional<TDateTime> was = field.IsNull() ? std::nullopt : std::optional(field.AsDateTime());
    std::optional<TDateTime> due = was;
    if (!WithForm(FormEdSrok, [&](TFormEdSrok &form) { return form.EditDueDate(due); }) || due == was)
        return false;
    return writeLending(lendings, table, [&] {
        Field &srok = lendings.FieldByName(u"Srok"_s);
        if (due)
            srok.setAsDateTime(*due);
        else
            srok.Clear();
    });
}

bool TFReg::writeLending(Query &lendings, const QString &table, const std::function<void()> &change)
{
    try {
        WaitCursor wait(crSQLWait);
        WithControlsDisabled(lendings, [&] {
            lendings.Edit();
            change();
            lendings.Post();
            Reopen(lendings);
        });
        return true;
    } catch (const std::exception &) {
        const std::exception_ptr failure = std::current_exception();
        lendings.Cancel();
        if (!lendings.Active())
            lendings.Open();
        ShowWriteError(table, failure);
        return false;
    }
}

void TFReg::TabSheet4Show()
{
    WaitCursor wait(crSQLWait);
    // The on-loan list looks its titles and names up in these.
    for (Query *source : {&DA->Film, &DA->Lica})
        if (!source->Active())
            source->Open();
    reopen(DA->View);
}

void TFReg::TabSheet3Show()
{
    Button3Click();
}

void TFReg::Button3Click()
{
    for (QLineEdit *edit : {EditNazv, EditName, EditRem, EditKat, EditAct})
        edit->clear();
    setTag(EditKat, 0);
    setTag(EditAct, 0);
    DA->Find.Close(); // its lines and values stay: a title click repeats the last search
}

template <class Picker>
void TFReg::chooseForFilter(Picker *&picker, QLineEdit *edit)
{
    if (!picker)
        picker = new Picker;
    // The list stays made for the next use; a cancel clears the choice.
    const qint64 key = picker->Select();
    setTag(edit, key > 0 ? key : 0);
    edit->setText(key > 0 ? picker->SelName : QString());
}

void TFReg::Button1Click()
{
    chooseForFilter(FormSelAct, EditAct);
}

void TFReg::Button2Click()
{
    chooseForFilter(FormSelCat, EditKat);
}

void TFReg::AListsExecute()
{
    const FilmCriteria criteria{.NameR = EditNazv->text(),
                                .NameE = EditName->text(),
                                .Prim = EditRem->text(),
                                .Actor = Tag(EditAct),
                                .Category = Tag(EditKat)};
    readAgain(DA->Find, u"Поиск фильмов"_s, [&] { SetFindLines(criteria); });
}

void TFReg::AExcelExecute()
{
    std::optional<ExportResult> outcome;
    {
        WaitCursor wait(crSQLWait);
        if (DBGrid *grid = listGrid())
            outcome = GridToExcel(*grid);
    }
    if (outcome)
        ShowExportOutcome(*outcome);
}

// The lists the export, the print and the saved list take, by the grid in focus.
DBGrid *TFReg::listGrid() const
{
    for (DBGrid *grid : {GridFind, GridFilms, ViewGrid})
        if (grid->Focused())
            return grid;
    return nullptr;
}

void TFReg::APrintExecute()
{
    DBGrid *grid = listGrid();
    if (!grid)
        return;
    const QString name = grid == GridFind ? u"Найденные фильмы"_s
                         : grid == ViewGrid
                             ? u"Фильмы на руках"_s
                             : u"Фильмы коробки «"_s + DA->Boxis.FieldByName(u"Nomer"_s).AsString() + u'»';
    PrintGrid(*grid, name);
}

void TFReg::ASaveListExecute()
{
    if (DBGrid *grid = listGrid())
        SaveGridList(*grid);
}

void TFReg::AImportCsvExecute()
{
    // New films, and perhaps new actors and categories: every list as F5 reads it.
    if (ImportCsvExecute(this))
        if (auto *watch = findChild<CatalogueWatch *>())
            watch->RefreshAll();
}

void TFReg::HelpBitBtnClick()
{
    WithForm(AboutBox, [](TAboutBox &box) { box.exec(); });
}
