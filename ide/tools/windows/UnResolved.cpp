#include "UnResolved.h"

#include "BusyGuard.h"
#include "EntryLists.h"
#include "EntryQuery.h"
#include "Errors.h"
#include "Mandel.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "UDebugger.h"
#include "Utils.h"
#include "windowsPosSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TRefError* RefError = nullptr;

TRefError::TRefError(QWidget* parent, bool spawned) : QWidget(parent, Qt::Window), Spawned(spawned)
{
    setObjectName(QStringLiteral("RefError"));
    setWindowTitle(QStringLiteral("UnRefPoints"));
    auto* root = new QHBoxLayout(this);
    auto* lists = new QVBoxLayout;
    ListBox1 = new QListWidget(this);
    ListBox1->setFont(QFont(QStringLiteral("Courier New")));
    ListBox2 = new QListWidget(this);
    ListBox2->setFont(QFont(QStringLiteral("Courier New")));
    ListBox2->setMaximumHeight(140);
    Label6 = new QLabel(this);
    // The summary's line is there from the start, so a query never resizes the window.
    Label6->setMinimumHeight(Label6->fontMetrics().height());
    lists->addWidget(ListBox1, 1);
    lists->addWidget(Label6);
    lists->addWidget(ListBox2);
    root->addLayout(lists, 1);

    auto* side = new QVBoxLayout;
    auto* filters = new QGridLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setToolTip(QStringLiteral("Enter here the text you want the selected entry to contains (or '/'the text you "
                                     "want the selected entryes not to contain). Pressing enter will validate your query."));
    Edit2 = new QLineEdit(this);
    Edit3 = new QLineEdit(this);
    Edit5 = new QLineEdit(this);
    const std::pair<const char*, QLineEdit*> edits[] = {
        {"Contain", Edit1}, {"Addr min, max", Edit2}, {"Ref min, max", Edit3}, {"Nb Cals max", Edit5}};
    int row = 0;
    for (const auto& [caption, edit] : edits) {
        filters->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        filters->addWidget(edit, row++, 1);
        connect(edit, &QLineEdit::returnPressed, this, guardSlot([this] { Query(); }));
    }
    CheckBox1 = new QCheckBox(QStringLiteral("Resolved symb"), this);
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("use sup"), this);
    CheckBox3 = new QCheckBox(QStringLiteral("Flash/rom"), this);
    CheckBox4 = new QCheckBox(QStringLiteral("18"), this);
    filters->addWidget(CheckBox1, row, 0);
    filters->addWidget(CheckBox2, row++, 1);
    filters->addWidget(CheckBox3, row, 0);
    filters->addWidget(CheckBox4, row++, 1);
    side->addLayout(filters);

    auto* buttons = new QGridLayout;
    Button1 = new QPushButton(QStringLiteral("Exec"), this);
    Button2 = new QPushButton(QStringLiteral("Load Sup"), this);
    Button3 = new QPushButton(QStringLiteral("Sv Lst"), this);
    Button4 = new QPushButton(QStringLiteral("Ld Lst"), this);
    Button5 = new QPushButton(QStringLiteral("NEW"), this);
    Button6 = new QPushButton(QStringLiteral("Recreate"), this);
    Button7 = new QPushButton(QStringLiteral("fptr?"), this);
    Button8 = new QPushButton(QStringLiteral("Spread"), this);
    QPushButton* all[] = {Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8};
    for (int i = 0; i < 8; ++i)
        buttons->addWidget(all[i], i / 2, i % 2);
    side->addLayout(buttons);

    Panel1 = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(Panel1);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    ProgressBar1 = new QProgressBar(Panel1);
    Label5 = new QLabel(Panel1);
    progressLayout->addWidget(ProgressBar1);
    progressLayout->addWidget(Label5);
    // The progress panel keeps its place while hidden, so a long operation never resizes the window.
    QSizePolicy keepPlace = Panel1->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    Panel1->setSizePolicy(keepPlace);
    Panel1->hide();
    side->addWidget(Panel1);
    side->addStretch(1);
    Mandel1 = new TMandel(this);
    Mandel1->setFixedSize(320, 200);
    Mandel1->setToolTip(QStringLiteral("Double-click or the context menu's \"Reset Mandel\" to reset"));
    Mandel1->OnDblClick = [this] { Mandel1->Reset(); };
    side->addWidget(Mandel1);
    root->addLayout(side);

    connect(Button1, &QPushButton::clicked, this, guardSlot([this] { Query(); }));
    connect(Button2, &QPushButton::clicked, this, guardSlot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, guardSlot([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, guardSlot([this] { Button4Click(); }));
    connect(Button5, &QPushButton::clicked, this, guardSlot([this] { Button5Click(); }));
    connect(Button6, &QPushButton::clicked, this, guardSlot([this] { Button6Click(); }));
    connect(Button7, &QPushButton::clicked, this, guardSlot([this] { Button7Click(); }));
    connect(Button8, &QPushButton::clicked, this, guardSlot([this] { Button8Click(); }));
    connect(ListBox1, &QListWidget::currentRowChanged, this, guardSlot([this] { ListBox1Click(); }));
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, guardSlot([this] { ListBox1DblClick(); }));
    connect(ListBox2, &QListWidget::itemClicked, this, guardSlot([this] { ListBox2Click(); }));
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, guardSlot([this] { ListBox2Click(); }));

    resize(QSize(760, 520).expandedTo(sizeHint()));
    if (!Spawned) {
        WindowPosSave1 = new TWindowPosSave(this);
        WindowPosSave1->Restore();
    }
}

TRefError::~TRefError()
{
    if (RefError == this)
        RefError = nullptr;
}

void TRefError::closeEvent(QCloseEvent* event)
{
    if (Spawned)
        deleteLater(); // a window opened by NEW goes; the first one only hides
    event->accept();
}

void TRefError::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Reset Mandel"), this, [this] { Mandel1->Reset(); });
    menu.exec(event->globalPos());
}

TSymbolList& TRefError::CurrentTable() const
{
    return CheckBox1->isChecked() ? Symbols : UnresolvedSymbols;
}

void TRefError::showProgress(int maximum)
{
    ProgressBar1->setRange(0, std::max(maximum, 0));
    ProgressBar1->setValue(0);
    Label5->clear();
    Panel1->show();
}

void TRefError::progress(int position, const QString& text, bool processEvents)
{
    ProgressBar1->setValue(position);
    Label5->setText(text);
    if (processEvents)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    else
        Label5->repaint();
}

void TRefError::hideProgress()
{
    Panel1->hide();
}

void TRefError::Query()
{
    TSymbolList& table = CurrentTable();
    if (table.IsEmpty())
        return;
    showProgress(table.Count() - 1);
    ListBox1->clear();
    ListBox2->clear();
    QueryFilters filters = QueryFilters::FromEdits(Edit1->text().toLatin1(), Edit2->text().toLatin1(),
                                                   Edit3->text().toLatin1(), Edit5->text().toLatin1());
    filters.low3 = CheckBox3->isChecked();
    if (CheckBox2->isChecked())
        filters.supported = &SupList;
    const QueryResult result = RunQuery(table, filters, [this](int index, int last) {
        progress(index, QStringLiteral("%1/%2").arg(index).arg(last), false);
    });
    QStringList lines;
    for (const QByteArray& line : result.lines)
        lines << QString::fromLatin1(line);
    ListBox1->addItems(lines);
    Label6->setText(QString::fromLatin1(result.summary()));
    hideProgress();
}

TEntry* TRefError::SelectedSymbol() const
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item)
        return nullptr;
    const QByteArray name = GetWord(item->text().toLatin1(), 1);
    TSymbolList& table = CurrentTable();
    const int index = table.IndexOfName(name);
    return index >= 0 ? table.Get(index) : nullptr;
}

void TRefError::ListBox1Click()
{
    ListBox2->clear();
    const TEntry* entry = SelectedSymbol();
    if (!entry)
        return;
    for (int i = 0; i < int(entry->Refs.size()); ++i)
        ListBox2->addItem(QString::fromLatin1(ReferenceLine(entry->RefAddress(i))));
}

void TRefError::ListBox1DblClick()
{
    if (const TEntry* entry = SelectedSymbol())
        Debugger->ShowAddress(entry->GetAddress());
}

void TRefError::ListBox2Click()
{
    if (QListWidgetItem* item = ListBox2->currentItem())
        Debugger->GotoSymbol(item->text());
}

void TRefError::Button2Click()
{
    const QString file = Prompt::current().openFileName(QStringLiteral("Load Sup"), QString(), QString());
    if (file.isEmpty())
        return;
    LoadLabelList(file, SupList);
    if (!QFileInfo::exists(file))
        throw EStepwell(QStringLiteral("File does not exist"));
}

void TRefError::Button3Click()
{
    const QString file = Prompt::current().saveFileName(QStringLiteral("Sv Lst"), QString(), QString());
    if (file.isEmpty())
        return;
    QStringList lines;
    for (int i = 0; i < ListBox1->count(); ++i)
        lines << ListBox1->item(i)->text();
    std::sort(lines.begin(), lines.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    SaveStringToFile((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(), file);
}

void TRefError::Button4Click()
{
    const QString file = Prompt::current().openFileName(QStringLiteral("Ld Lst"), QString(), QString());
    if (file.isEmpty())
        return;
    const QByteArray text = LoadFileToString(file, fileutils::MaxSourceFileBytes);
    ListBox1->clear();
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            ListBox1->addItem(QString::fromLatin1(line));
    }
}

void TRefError::Button5Click()
{
    auto* window = new TRefError(nullptr, true);
    window->openReport = openReport;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

QString TRefError::chooseOutput(const QString& input, const QString& defaultName)
{
    const QString suggested = QFileInfo(input).absolutePath() + QLatin1Char('/') + defaultName;
    const QString file = Prompt::current().saveFileName(QStringLiteral("Write the report to"), suggested, QString());
    if (file.isEmpty())
        return {};
    if (QFileInfo::exists(file)
        && Prompt::current().message(QStringLiteral("Confirm"),
                                     QStringLiteral("%1 exists already. Replace it?").arg(file), PromptButtons::YesNo,
                                     PromptIcon::Question) != PromptResult::Yes)
        return {};
    return file;
}

void TRefError::Button6Click()
{
    BusyGuard busy(QStringLiteral("entry list"));
    if (!busy.acquired())
        return;
    const QString input = Prompt::current().openFileName(QStringLiteral("Entry-point list to recreate"), QString(),
                                                         QString());
    if (input.isEmpty())
        return;
    const QList<QByteArray> names = EntryListNames(LoadFileToString(input, fileutils::MaxSourceFileBytes));
    const QString output = chooseOutput(input, QStringLiteral("EntryPointList.Nebra"));
    if (output.isEmpty())
        return;
    RecreateOptions options;
    options.model18 = CheckBox4->isChecked();
    options.lineW = Symbols.EvalAddress("LineW");
    options.chipconfig = Symbols.EvalAddress("Chipconfig");
    writeReport(int(names.size()) - 1, output, [&](const std::function<void(int, int)>& step) {
        return RecreateEntryList(names, Symbols, options, step);
    });
}

void TRefError::Button8Click()
{
    BusyGuard busy(QStringLiteral("entry list"));
    if (!busy.acquired())
        return;
    const QString input = Prompt::current().openFileName(QStringLiteral("Entry-point list"), QString(), QString());
    if (input.isEmpty())
        return;
    const QList<QByteArray> names = EntryListNames(LoadFileToString(input, fileutils::MaxSourceFileBytes));
    const QString listing = Prompt::current().openFileName(QStringLiteral("Link listing"), QString(), QString());
    if (listing.isEmpty())
        return;
    QList<ModuleRange> ranges = ReadModuleRanges(LoadFileHead(listing, 20000));
    const QString output = chooseOutput(input, QStringLiteral("entryspread"));
    if (output.isEmpty())
        return;
    writeReport(int(names.size()) - 1, output, [&](const std::function<void(int, int)>& step) {
        return SpreadReport(names, Symbols, ranges, step);
    });
}

void TRefError::writeReport(int last, const QString& output,
                            const std::function<QByteArray(const std::function<void(int, int)>&)>& produce)
{
    showProgress(last);
    const QByteArray text = produce([this](int position, int lastPosition) {
        progress(position, QStringLiteral("%1/%2").arg(position).arg(lastPosition), false);
    });
    hideProgress();
    SaveStringToFile(text, output);
    if (openReport)
        openReport(output);
}

void TRefError::Button7Click()
{
    BusyGuard busy(QStringLiteral("fptr scan"));
    if (!busy.acquired())
        return;
    FlashPointerCheck check;
    check.evaluate = [](const QByteArray& name) { return Symbols.EvalAddress(QByteArrayView(name)); };
    check.readRom = [](quint32 address) { return quint32(Debugger->ReadRomAddress(qint32(address))); };
    check.docol = Symbols.EvalAddress("DOCOL");
    InitPrologTable(check.prologs);
    InitRunStreamTable(check.runStream);
    const int total = ListBox1->count();
    showProgress(total);
    QPointer<TRefError> self(this);
    int k = 0;
    for (int row = 0; row < ListBox1->count();) {
        ++k;
        if (k % 16 == 0) {
            progress(k, QStringLiteral("%1/%2 %3 entry left").arg(k).arg(total).arg(ListBox1->count()), true);
            if (!self)
                return; // the window was closed under the scan
        }
        if (check.keeps(ListBox1->item(row)->text().toLatin1()))
            ++row;
        else
            delete ListBox1->takeItem(row);
    }
    hideProgress();
}
