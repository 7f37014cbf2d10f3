// The main window: four tabs of grids over the data module (films with their
// actors, categories and lendings; boxes with their films; the filter; what
// is out on loan), the actions every grid's menu offers, and the handlers that
// keep them enabled, sort the film lists and follow the window's size.
#pragma once

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <functional>

class DBGrid;
class Query;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TColumn;
class StatusCounts;

class TFReg : public QWidget {
    Q_OBJECT
public:
    explicit TFReg(QWidget *parent = nullptr);
    ~TFReg() override;

    // Binds the grids to the data module's sources, once DA exists.
    void BindDataSources();

    // Controls, by their names.
    QFrame *Panel;
    QPushButton *ExitBitBtn, *HelpBitBtn;
    StatusCounts *Counts; // the catalogue at a glance, beside the buttons
    QTabWidget *PageControl;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
    DBGrid *GridFilm, *ActorGrid, *CatGrid, *ListGrid;
    DBGrid *BoxGrid, *GridFilms;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QLineEdit *EditNazv, *EditName, *EditRem, *EditKat, *EditAct;
    QPushButton *Button1, *Button2, *Button3, *BitBtnLists;
    DBGrid *GridFind;
    DBGrid *ViewGrid;

    QAction *AddLine, *ViewLine, *EditLine, *DelLine, *Vozvrat, *ALists, *AExcel, *AToBox, *AFromBox, *AImportCsv,
        *APrint, *ASaveList, *ASrok;
    QMenu *GridMenuFilm, *GridMenuLAct, *GridMenuLCat, *GridMenuLDv, *GridMenuBox, *GridMenuFilms, *GridMenuFind,
        *GridMenuView;

signals:
    // The first show's own work is done (its lists read, the films tab
    // turned to): what the window remembers of its last run may follow.
    void firstShown();
    void closing();

public slots:
    void FormShow();
    void FormResize();
    void TabSheet2Exit();
    void TabSheet2Show();
    void ExitBitBtnClick();

    void GridMenuFilmPopup();
    void DBGridFilmCellClick();
    void GridMenuFilmsPopup();
    void GridMenuBoxPopup();
    void GridMenuLActPopup();
    void GridMenuLCatPopup();
    void GridMenuLDvPopup();
    void GridMenuFindPopup();
    void GridMenuViewPopup();

    void AddLineExecute();
    void ViewLineExecute();
    void EditLineExecute();
    void DelLineExecute();
    void AToBoxExecute();
    void AFromBoxExecute();
    void VozvratExecute();
    void ASrokExecute();
    void TabSheet4Show();

    void TabSheet3Show();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void AListsExecute();
    void AExcelExecute();
    void APrintExecute();
    void ASaveListExecute();
    void AImportCsvExecute();
    void HelpBitBtnClick();

    void GridFilmTitleClick(TColumn &column);
    void GridFilmsTitleClick(TColumn &column);
    void GridFindTitleClick(TColumn &column);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The focused one of the lists that go to a file or to paper.
    DBGrid *listGrid() const;
    void createControls();
    void createFilterControls();
    void createTabOrder();
    void createGridColumns();
    void createActions();
    void createMenus();
    void wireHandlers();
    QAction *makeAction(const QString &caption, const QString &category, const QString &glyph);
    QMenu *makeMenu(DBGrid *grid, std::initializer_list<QAction *> items, void (TFReg::*onPopup)());
    void resort(Query &dataSet, int orderLine, const QString &order);
    // The grid that has the focus, if a grid has it.
    const DBGrid *focusedGrid() const;
    // The dataset of the focused grid among the film and box lists, or none.
    Query *focusedFilmsOrBoxes(bool *isBox) const;
    void editFilm(Query &dataSet, qint64 key);
    void editBox(qint64 key);
    // A link or lending of the current film with the key its picker returns.
    // mayInsert, where given, is asked once the key is chosen.
    template <class Picker>
    void addLink(Picker *&picker, void (*insert)(qint64, qint64, const QString &), Query &links, const QString &table,
                 const std::function<bool(qint64 film)> &mayInsert = {});
    void deleteLink(Query &links, const QString &table, const QString &keyField);
    bool markReturned(Query &lendings, const QString &table);
    bool setDueDate(Query &lendings, const QString &table);
    // Writes the change to the current lending and reads the list again;
    // false when the write was refused (the user told why).
    bool writeLending(Query &lendings, const QString &table, const std::function<void()> &change);
    // The on-loan list with the due dates, where the catalogue keeps them.
    void showDueDates();
    template <class Picker>
    void chooseForFilter(Picker *&picker, QLineEdit *edit);

    bool m_shownOnce = false;
};
