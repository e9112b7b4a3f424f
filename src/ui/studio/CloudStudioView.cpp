/*
 * Builds the modal studio sheet that turns a prompt, and optionally the selected queue image, into
 * one saved image. `create` supplies the production environment, whose save-dialog hook reaches
 * the sheet through a shared slot that is filled once the view exists. The constructor lays out a
 * fixed header, scrolling middle rows and a fixed status and action row. It then ties the
 * controller's signals, the store's signals and the inputs to one `render` pass. Busy changes are
 * passed on to the store, and the Check Result and Generate buttons queue their controller calls.
 */
#include "CloudStudioView.h"

#include "KeySheet.h"
#include "StatusText.h"
#include "StudioRules.h"
#include "kit/AquaButton.h"
#include "kit/Divider.h"
#include "kit/FittingScrollArea.h"
#include "kit/ScreenFit.h"
#include "kit/SegmentedControl.h"
#include "kit/Spinner.h"
#include "kit/SymbolLabel.h"
#include "kit/TextLabel.h"
#include "kit/TolvaneTheme.h"
#include "kit/Workspace.h"
#include "store/AppState.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using TolvaneTheme::TextStyle;

// A keyring that answers within this time never shows the sheet's waiting state.
constexpr int keyringGraceMs = 300;
// Fixed width of all three parts of the sheet; also the width of the box in which the status
// height is measured.
constexpr int sheetWidth = 600;
constexpr int padding = 28;
constexpr int rowSpacing = 20;

// Every button in the sheet is made here, so none of them is an auto-default.
AquaButton* button(const QString& title, bool prominent = false)
{
    auto* result = new AquaButton(title, prominent);
    result->setAutoDefault(false); // Return in the prompt presses nothing
    return result;
}

// A row with a title beside its control, as a titled picker shows.
QWidget* titled(const QString& title, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title));
    // Stretch factor 1 gives the control all width the title does not need.
    layout->addWidget(control, 1);
    return row;
}

// A save dialog that only makes new PNG files.
std::optional<QString> chooseNewPngFile(QWidget* parent, const QString& suggestedName,
                                        const QString& message)
{
    QFileDialog dialog(parent, message);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QObject::tr("PNG image (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(suggestedName);
    // A cancel, or an accept with no file, yields no path at all.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString path = dialog.selectedFiles().constFirst();
    // The default suffix only applies to a name with no suffix, so this check also catches other
    // suffixes: "shot.jpg" becomes "shot.jpg.png", while "Shot.PNG" stays as typed.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    return path;
}

} // namespace

CloudStudioView* CloudStudioView::create(AppState& state, QWidget* parent)
{
    // The lambda captures the shared pointer by value, so every copy of the environment reads the
    // same slot.
    CloudStudio::Environment environment = CloudStudio::Environment::production();
    // The save dialog belongs to the sheet, which exists only once the controller does.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    environment.chooseNewPngFile = [sheet](const QString& name, const QString& message) {
        return chooseNewPngFile(*sheet, name, message);
    };
    auto* view = new CloudStudioView(state, std::move(environment), parent);
    *sheet = view;
    return view;
}

CloudStudioView::CloudStudioView(AppState& state, CloudStudio::Environment environment,
                                 QWidget* parent)
    : QDialog(parent), m_state(state), m_studio(new CloudStudio(std::move(environment), this)),
      m_modelID(StudioRules::defaultModel)
{
    // Closing destroys the sheet and, as its child, the controller created in the initializer
    // list.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Tolvane Studio"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TolvaneTheme::background());
    setPalette(palette);

    makeLayout();
    // `ScreenFit::follow` is given `fitToScreen` as its callback; `makeLayout` must run first,
    // because `fitToScreen` reads the three parts.
    ScreenFit::follow(*this, [this] { fitToScreen(); });

    // A controller already reading the key at construction starts the grace window here. Its
    // timeout re-renders, so the wait appears only after 300 ms. For example, a key that arrives
    // at 120 ms never shows the waiting text.
    m_keyringGrace = new QTimer(this);
    m_keyringGrace->setSingleShot(true);
    m_keyringGrace->setInterval(keyringGraceMs);
    connect(m_keyringGrace, &QTimer::timeout, this, &CloudStudioView::render);
    if (m_studio->isReadingKey())
        m_keyringGrace->start();
    connectSignals();
    connect(&state, &AppState::selectionChanged, this, &CloudStudioView::render);
    connect(&state, &AppState::itemsChanged, this, &CloudStudioView::render);
    // One pass after all connections so the widgets match the controller's starting state.
    render();
}

// Header and action row stay; the rows between them scroll once the sheet would outgrow its
// screen. The gaps around the scrolling rows stay outside them, so scrolled rows never run on
// into the status. The status has room for its three lines, so nothing moves as sentences come
// and go.
void CloudStudioView::makeLayout()
{
    const auto column = [](QWidget* owner, const QMargins& margins) {
        auto* layout = new QVBoxLayout(owner);
        layout->setContentsMargins(margins);
        layout->setSpacing(rowSpacing);
        return layout;
    };
    m_top = new QWidget;
    QVBoxLayout* top = column(m_top, {padding, padding, padding, rowSpacing});
    top->addWidget(makeHeader());
    top->addWidget(new Divider);

    auto* rows = new QWidget;
    // The middle rows have no top or bottom margin; the gaps belong to the fixed parts, as the
    // comment above requires.
    QVBoxLayout* middle = column(rows, {padding, 0, padding, 0});
    middle->addWidget(makeRoute());
    middle->addWidget(makeModelPicker());
    // Shown by `render` only on the cloud route when no model is available.
    m_emptyNote = note(tr("Included cloud models are not available yet. Your local enhancement "
                          "tools are separate from the cloud service."));
    middle->addWidget(m_emptyNote);
    middle->addWidget(makeOwnKeyBlock());
    middle->addWidget(makePromptBlock());
    // Starts empty; `render` fills it from `StudioRules::uploadNote` on every pass.
    m_uploadNote = note({});
    middle->addWidget(m_uploadNote);
    m_comingSoon = note(tr("OpenAI GPT Image 2.5 and Gemini Nano Banana 2.1: coming soon."));
    middle->addWidget(m_comingSoon);
    // The rows become the scroll area's content; `fitToScreen` caps its height.
    m_middle = new FittingScrollArea(rows);

    m_bottom = new QWidget;
    QVBoxLayout* bottom = column(m_bottom, {padding, rowSpacing, padding, padding});
    bottom->addWidget(makeStatusRow());
    bottom->addWidget(makeActionRow());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The sheet's size follows its size hint, so rows that `render` shows or hides grow or shrink
    // the sheet.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The cast gives the initializer list a single element type.
    for (QWidget* part : {m_top, static_cast<QWidget*>(m_middle), m_bottom}) {
        part->setFixedWidth(sheetWidth);
        layout->addWidget(part);
    }
}

void CloudStudioView::connectSignals()
{
    // Only a catalogue change marks the picker stale. The other signals just re-render, so the
    // picker's rows are kept.
    connect(m_studio, &CloudStudio::modelsChanged, this, [this] {
        m_pickerStale = true;
        render();
    });
    connect(m_studio, &CloudStudio::messageChanged, this, &CloudStudioView::render);
    connect(m_studio, &CloudStudio::outputURLChanged, this, &CloudStudioView::render);
    connect(m_studio, &CloudStudio::hasOwnKeyChanged, this, &CloudStudioView::render);
    connect(m_studio, &CloudStudio::isKeyUnreadChanged, this, &CloudStudioView::render);
    connect(m_studio, &CloudStudio::resumeJobChanged, this, &CloudStudioView::render);
    // Each new read restarts the grace window. When reading stops, `render` drops the wait.
    connect(m_studio, &CloudStudio::isReadingKeyChanged, this, [this](bool reading) {
        if (reading)
            m_keyringGrace->start();
        render();
    });
    // Only changes reach the store, so opening the sheet never writes it.
    connect(m_studio, &CloudStudio::isBusyChanged, this, [this](bool busy) {
        m_state.setCloudRunning(busy);
        render();
    });
}

QLabel* CloudStudioView::note(const QString& text)
{
    // Every note shares the caption style and the muted colour.
    return TextLabel::make(text, TextStyle::caption, TolvaneTheme::muted());
}

QWidget* CloudStudioView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = TextLabel::make(tr("Tolvane Studio"), TextStyle::title2, TolvaneTheme::ink());
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(note(tr("Create something new. Or give an image a fresh direction.")));
    row->addLayout(titles, 1);
    m_done = button(tr("Done"));
    // `render` disables Done while busy; `reject` and `closeEvent` cover Escape and the window's
    // close button.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    return header;
}

QWidget* CloudStudioView::makeRoute()
{
    // Index 0 is the cloud route and index 1 the own-key route, matching `m_ownKey` in both
    // directions.
    m_route = new SegmentedControl({tr("Tolvane Cloud"), tr("My xAI key")});
    m_route->setAccessibleName(tr("Use"));
    // `activated` fires only on user choice; `render` sets the index under a signal blocker, so it
    // never loops back here.
    connect(m_route, &SegmentedControl::activated, this, [this](int index) {
        m_ownKey = index == 1;
        render();
    });
    return titled(tr("Use"), m_route);
}

QWidget* CloudStudioView::makeModelPicker()
{
    m_model = new QComboBox;
    m_model->setAccessibleName(tr("Image model"));
    // User choice only; the id is read from the row's data, so rebuilding the rows in
    // `renderModels` cannot overwrite `m_modelID`.
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        m_modelID = m_model->itemData(index).toString();
        render();
    });
    return titled(tr("Image model"), m_model);
}

QWidget* CloudStudioView::makeOwnKeyBlock()
{
    m_ownKeyBlock = new QWidget;
    auto* block = new QVBoxLayout(m_ownKeyBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(20);
    auto* keyRow = new QHBoxLayout;
    // `render` replaces the symbol and text on each pass, depending on whether a key is saved.
    m_keyLabel = new SymbolLabel(QStringLiteral("key"), {}, TolvaneTheme::ink());
    m_keyLabel->setFont(TolvaneTheme::font(TextStyle::callout));
    keyRow->addWidget(m_keyLabel);
    keyRow->addStretch(1);
    m_keyButton = button({});
    connect(m_keyButton, &QAbstractButton::clicked, this, &CloudStudioView::openKeySheet);
    keyRow->addWidget(m_keyButton);
    block->addLayout(keyRow);
    block->addWidget(note(tr("Requests go directly to xAI. xAI bills your account.")));
    return m_ownKeyBlock;
}

QWidget* CloudStudioView::makePromptBlock()
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(TextLabel::make(tr("What would you like to create?"), TextStyle::headline,
                                      TolvaneTheme::ink()));

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("promptFrame"));
    // The Base colour is read once, when the block is built, so later palette changes do not reach
    // the frame.
    frame->setStyleSheet(QStringLiteral("#promptFrame { background: %1; border-radius: 8px; "
                                        "border: 1px solid rgba(255, 255, 255, 35); }")
                             .arg(palette().color(QPalette::Base).name()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    m_prompt = new QPlainTextEdit;
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setFixedHeight(100);
    m_prompt->setFont(TolvaneTheme::font(TextStyle::body));
    m_prompt->setAccessibleName(tr("Image prompt"));
    // Tab moves focus instead of being typed into the prompt.
    m_prompt->setTabChangesFocus(true);
    // Each keystroke re-renders so that Generate's enabling follows the text.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &CloudStudioView::render);
    frameLayout->addWidget(m_prompt);
    layout->addWidget(frame);

    m_useReference = new QCheckBox(tr("Use selected image as a reference"));
    connect(m_useReference, &QCheckBox::toggled, this, &CloudStudioView::render);
    layout->addWidget(m_useReference);

    m_referenceRow = new QWidget;
    auto* reference = new QVBoxLayout(m_referenceRow);
    reference->setContentsMargins(0, 0, 0, 0);
    m_referenceName = note({});
    m_referenceName->setWordWrap(false);
    reference->addWidget(m_referenceName);
    m_enhance = button(tr("Enhance clarity and detail"));
    m_enhance->setControlSize(AquaButton::ControlSize::small);
    // Replaces the whole prompt; the resulting `textChanged` re-renders.
    connect(m_enhance, &QAbstractButton::clicked, this,
            [this] { m_prompt->setPlainText(StudioRules::enhancementPrompt); });
    reference->addWidget(m_enhance, 0, Qt::AlignLeft);
    layout->addWidget(m_referenceRow);
    return block;
}

QWidget* CloudStudioView::makeStatusRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner;
    layout->addWidget(m_spinner);
    m_status = new StatusText;
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_status, 1);
    layout->setAlignment(m_spinner, Qt::AlignTop);
    // Room for the longest status, so that the rows above and below never move.
    const QStringList lines(StatusText::maxLines, QStringLiteral("Ag"));
    // Lays out `maxLines` sample lines in a box `sheetWidth` pixels square and takes the resulting
    // height.
    const int tallest = m_status->fontMetrics()
                            .boundingRect(QRect(0, 0, sheetWidth, sheetWidth),
                                          Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'))
                            .height();
    // The row takes whichever is taller, the text or the spinner; a fixed height keeps status
    // changes from moving the rows above and below.
    row->setFixedHeight(std::max(tallest, m_spinner->sizeHint().height()));
    return row;
}

QWidget* CloudStudioView::makeActionRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_checkResult = button(tr("Check Result"));
    connect(m_checkResult, &QAbstractButton::clicked, this, [this] {
        // `resume` runs from the event loop after the click handler returns, not inside it.
        QMetaObject::invokeMethod(
            this, [this] { m_studio->resume(); }, Qt::QueuedConnection);
    });
    layout->addWidget(m_checkResult);
    m_showInFolder = button(tr("Show in Folder"));
    connect(m_showInFolder, &QAbstractButton::clicked, this,
            [this] { Workspace::reveal(m_studio->outputURL()); });
    layout->addWidget(m_showInFolder);
    layout->addStretch(1);
    // The doubled ampersand shows a literal "&"; a single one would mark a mnemonic.
    m_generate = button(tr("Generate && Save…"), true);
    m_generate->setControlSize(AquaButton::ControlSize::large);
    connect(m_generate, &QAbstractButton::clicked, this, &CloudStudioView::generate);
    layout->addWidget(m_generate);
    return row;
}

bool CloudStudioView::showsKeyringWait() const
{
    // True only while a read is in progress and the grace window has run out. A read that started
    // 100 ms ago returns false; the same read at 400 ms returns true.
    return m_studio->isReadingKey() && !m_keyringGrace->isActive();
}

QWidget* CloudStudioView::row(const QString& role) const
{
    // Unknown roles give `nullptr`.
    if (role == u"emptyNote")
        return m_emptyNote;
    if (role == u"ownKey")
        return m_ownKeyBlock;
    if (role == u"reference")
        return m_referenceRow;
    if (role == u"comingSoon")
        return m_comingSoon;
    return nullptr;
}
