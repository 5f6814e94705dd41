// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/MCPSettingsView.h"

#include "app/agent/QuorvelMCPService.h"
#include "app/integrations/AgentSkillInstaller.h"
#include "app/integrations/AgentSkillSection.h"
#include "app/integrations/QuorvelMCPDesktopSetup.h"
#include "app/platform/Clipboard.h"
#include "app/platform/Dialogs.h"
#include "app/platform/FileManager.h"
#include "app/platform/PlatformTexts.h"
#include "app/workspace/ActionRow.h"
#include "app/workspace/BusyIndicator.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/SegmentedPicker.h"
#include "app/workspace/SettingsActionButton.h"
#include "app/workspace/SettingsForm.h"
#include "app/workspace/SwitchBox.h"
#include "QuorvelVersion.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace quorvel {

namespace {

namespace Setup = QuorvelMCPDesktopSetup;

// "{name} · {time of day}", the time in the user's short format; none unless both are known.
std::optional<QString> activity(const QString& name, const QDateTime& date) {
    // A null name or an invalid date gives no line, and the row is hidden. An empty but non-null
    // name still passes, giving " · 14:05".
    if (name.isNull() || !date.isValid()) return std::nullopt;
    // Converting to local time before taking time() shows the user's wall clock. In a 24-hour
    // locale, name "claude" at 14:05 gives "claude · 14:05".
    return name + QStringLiteral(" · ") + QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

// One client's page: what to do in the agent, then the buttons that do our part.
QWidget* clientPage(const QString& instructions, const QList<SettingsActionButton*>& buttons) {
    // The page is created without a parent. It is reparented when buildConnectSection adds it to
    // its pages layout.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Zero margins line each page's text and buttons up with the section's other rows.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new ToneLabel(instructions, ToneLabel::Tone::primary, page));
    auto* row = new ActionRow(page);
    // Each button is placed on exactly one page. buildConnectSection also keeps the buttons in
    // clientActions_, so refresh can enable them whichever page is showing.
    for (SettingsActionButton* button : buttons) row->addWidget(button);
    layout->addWidget(row);
    return page;
}

} // namespace

// Delegates with a default Environment: this program's resources and an empty home. The reveal
// callback is filled in by the other constructor.
MCPSettingsView::MCPSettingsView(QuorvelMCPService& service, Dialogs& dialogs, Clipboard& clipboard, QWidget* parent)
    : MCPSettingsView(service, dialogs, clipboard, Environment{}, parent) {}

MCPSettingsView::MCPSettingsView(QuorvelMCPService& service, Dialogs& dialogs, Clipboard& clipboard,
                                 Environment environment, QWidget* parent)
    : QWidget(parent), service_(service), dialogs_(dialogs), clipboard_(clipboard), environment_(std::move(environment)) {
    // A missing reveal callback is replaced here, so the skill section and the setup flows always
    // receive one they can call.
    if (!environment_.reveal) environment_.reveal = &FileManager::reveal;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new SettingsForm(this);
    layout->addWidget(form_);

    // The build order is the order on screen: access, connect, skill, activity. Every widget must
    // exist before the first setMessage and refresh below, since both touch them without null
    // checks.
    buildAccessSection();
    buildConnectSection();

    const ResourceLocator& resources = environment_.resources;
    // With no home given, the one-argument overload is used. Otherwise the installer gets that
    // folder and this build's version text.
    auto installer = environment_.home.empty()
                         ? AgentSkillInstaller::fromResources(resources)
                         : AgentSkillInstaller::fromResources(resources, environment_.home, QuorvelVersion::text);
    // The instructions path is whatever the locator finds for the installer's instructions
    // resource. It is passed on as found.
    skills_ = new AgentSkillSection(std::move(installer), resources.find(AgentSkillInstaller::instructionsResource),
                                    dialogs_, environment_.reveal);
    // The skill section sits alone in an untitled section between the connect and activity
    // sections.
    form_->addSection()->addRow(skills_);

    buildActivitySection();
    // Starts with no message, so the message row is hidden until an action reports something.
    setMessage({});

    // Every change of the service redraws the whole page: it is small, and one place deciding
    // what is shown cannot disagree with itself.
    for (auto changed : {&QuorvelMCPService::enabledChanged, &QuorvelMCPService::allowsWritingChanged,
                         &QuorvelMCPService::isChangingChanged, &QuorvelMCPService::statusChanged,
                         &QuorvelMCPService::errorMessageChanged, &QuorvelMCPService::endpointChanged,
                         &QuorvelMCPService::lastClientNameChanged, &QuorvelMCPService::lastClientDateChanged,
                         &QuorvelMCPService::lastToolNameChanged, &QuorvelMCPService::lastToolDateChanged,
                         &QuorvelMCPService::isTestingChanged, &QuorvelMCPService::testMessageChanged,
                         &QuorvelMCPService::tokenChanged})
        connect(&service_, changed, this, &MCPSettingsView::refresh);
    // What changed while the user was in another program (another editor instance, an agent's
    // own installer) shows when they come back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only activation triggers a redraw; going inactive or hidden leaves the page as it was.
        if (state == Qt::ApplicationActive) refresh();
    });
    // Draws the service's current state once, before any change signal has arrived.
    refresh();
}

// The top section: the two switches, the status line with its test button, and three rows that
// refresh shows or hides.
void MCPSettingsView::buildAccessSection() {
    SettingsSection* section = form_->addSection(QStringLiteral("MCP access"));
    enableToggle_ = new SwitchBox(QStringLiteral("Enable MCP access"));
    enableToggle_->setObjectName(QStringLiteral("mcpEnableToggle"));
    section->addRow(enableToggle_);
    // clicked fires only for user interaction, so the checked state set by refresh never reaches
    // the service.
    connect(enableToggle_, &QAbstractButton::clicked, this, [this](bool on) {
        // The change is saved (Persist::yes). whenDone redraws the page once the service finishes,
        // if the page still exists.
        service_.setEnabled(on, QuorvelMCPService::Persist::yes, whenDone());
        // A request the service ignored changes nothing it would report; show the truth again.
        refresh();
    });
    writeToggle_ = new SwitchBox(QStringLiteral("Allow MCP to write"));
    writeToggle_->setObjectName(QStringLiteral("mcpWriteToggle"));
    section->addRow(writeToggle_);
    connect(writeToggle_, &QAbstractButton::clicked, this, [this](bool on) { service_.setAllowsWriting(on); });
    section->addRow(new ToneLabel(
        QStringLiteral("Agents can access open tabs and folders. A connected agent may send retrieved text to its AI provider."),
        ToneLabel::Tone::primary));

    // The returned layout belongs to a row widget. The row's children are created with that widget
    // as parent, so they live and die with the row.
    QHBoxLayout* statusRow = section->addRow();
    QWidget* host = statusRow->parentWidget();
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    statusIcon_ = new QLabel(host);
    line->addWidget(statusIcon_);
    status_ = new ToneLabel({}, ToneLabel::Tone::primary, host);
    // Medium weight sets the status text apart from the secondary access line below it.
    QFont medium = status_->font();
    medium.setWeight(QFont::Medium);
    status_->setFont(medium);
    // Stretch 1 lets the status text take the spare width while the icon keeps its own size.
    line->addWidget(status_, 1);
    left->addLayout(line);
    access_ = new ToneLabel({}, ToneLabel::Tone::secondary, host);
    left->addWidget(access_);
    // The stretching left column pushes the busy indicator and the test button to the row's right
    // end.
    statusRow->addLayout(left, 1);
    testing_ = new BusyIndicator(QStringLiteral("Testing"), host);
    statusRow->addWidget(testing_);
    testButton_ = new SettingsActionButton(QStringLiteral("Test Connection"), host);
    statusRow->addWidget(testButton_);
    // The result comes back through the service's test properties, which refresh shows in
    // testMessageRow_.
    connect(testButton_, &QPushButton::clicked, this, [this] { service_.testConnection(whenDone()); });

    // Whole rows are kept, not just their labels, so refresh can hide each row completely when it
    // has nothing to say.
    offHintRow_ = section->addRow(
        new ToneLabel(QStringLiteral("Turn on MCP access to test the connection and use the setup actions below."),
                      ToneLabel::Tone::secondary));
    error_ = new ToneLabel({}, ToneLabel::Tone::failure);
    errorRow_ = section->addRow(error_);
    testMessage_ = new ToneLabel({}, ToneLabel::Tone::primary);
    testMessageRow_ = section->addRow(testMessage_);
}

void MCPSettingsView::buildConnectSection() {
    SettingsSection* section = form_->addSection(QStringLiteral("Connect an app"));
    // The labels are in Client enum order. The cast in the picker handler and the page indexing in
    // showClientPage both depend on that.
    picker_ = new SegmentedPicker(QStringLiteral("Client"),
                                  {QStringLiteral("Claude Code"), QStringLiteral("Codex"), QStringLiteral("Claude chat")});
    QHBoxLayout* pickerRow = section->addRow();
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    connect(picker_, &SegmentedPicker::currentIndexChanged, this,
            [this](int index) { selectClient(static_cast<Client>(index)); });

    auto* saveProject = new SettingsActionButton(QStringLiteral("Save Project Connection…"));
    auto* copyCommand = new SettingsActionButton(QStringLiteral("Copy Command"));
    auto* copyArgument = new SettingsActionButton(QStringLiteral("Copy Argument"));
    auto* saveExtension = new SettingsActionButton(QStringLiteral("Save Claude Extension…"));
    auto* copyToken = new SettingsActionButton(QStringLiteral("Copy Access Token"));
    // All five buttons are collected so refresh can enable or disable them together, including
    // those on hidden pages.
    clientActions_ = {saveProject, copyCommand, copyArgument, saveExtension, copyToken};

    // Only the chosen client's page is shown, and only it takes room.
    auto* pages = new QWidget;
    auto* pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    // Pages are in Client order, so showClientPage can match a page's index against client_.
    clientPages_ = {
        clientPage(QStringLiteral("Save the connection in a project folder. Open that same folder in Claude’s Code tab "
                                  "in a local session."),
                   {saveProject}),
        clientPage(QStringLiteral("Add a STDIO server named quorvel in Codex Settings → MCP servers. Paste the Command "
                                  "and Argument in their own fields."),
                   {copyCommand, copyArgument}),
        clientPage(QStringLiteral("Save the local extension, install it in Claude’s Extensions settings, then paste the "
                                  "access token."),
                   {saveExtension, copyToken}),
    };
    for (QWidget* page : clientPages_) pagesLayout->addWidget(page);
    section->addRow(pages);
    // client_ starts as claudeCode, so the Claude Code page is the one shown first.
    showClientPage();
    messageLabel_ = new ToneLabel({}, ToneLabel::Tone::secondary);
    messageRow_ = section->addRow(messageLabel_);

    // The message line is cleared when there is no command to offer. The setup flow then does not
    // start.
    connect(saveProject, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> configuration = Setup::projectConfiguration();
        if (!configuration) return setMessage({});
        // Capturing configuration by reference holds only because runSetup calls the flow before
        // this handler returns.
        runSetup([this, &configuration] {
            return Setup::saveProject(*configuration, {dialogs_, this, environment_.resources, environment_.reveal});
        });
    });
    // The endpoint is read at click time, so the archive carries the service's current endpoint.
    connect(saveExtension, &QPushButton::clicked, this, [this] {
        runSetup([this] {
            return Setup::saveClaudeExtension(service_.endpoint(),
                                              {dialogs_, this, environment_.resources, environment_.reveal});
        });
    });
    connect(copyCommand, &QPushButton::clicked, this, [this] {
        // Command and argument are copied as plain content; only the token and the HTTP
        // configuration are copied as secret.
        copy(QString::fromStdString(Setup::command()), false, QStringLiteral("Command copied."));
    });
    connect(copyArgument, &QPushButton::clicked, this, [this] {
        copy(QString::fromLatin1(Setup::stdioArgument), false, QStringLiteral("Argument copied."));
    });
    connect(copyToken, &QPushButton::clicked, this, [this] {
        // With access off or no token, the click does nothing and shows no message.
        if (service_.enabled() && service_.token())
            copy(*service_.token(), true, QStringLiteral("Access token copied."));
    });
}

// The bottom section: the last agent and last call rows, which refresh hides when empty, and the
// token and configuration buttons.
void MCPSettingsView::buildActivitySection() {
    SettingsSection* section = form_->addSection(QStringLiteral("Activity and access controls"));
    lastAgent_ = new QLabel;
    lastAgentRow_ = section->addLabelledRow(QStringLiteral("Last agent"), lastAgent_);
    lastCall_ = new QLabel;
    lastCallRow_ = section->addLabelledRow(QStringLiteral("Last successful call"), lastCall_);
    auto* buttons = new ActionRow;
    rotateButton_ = new SettingsActionButton(QStringLiteral("Rotate Access Token…"));
    copyConfigurationButton_ = new SettingsActionButton(QStringLiteral("Copy HTTP Configuration"));
    buttons->addWidget(rotateButton_);
    buttons->addWidget(copyConfigurationButton_);
    section->addRow(buttons);
    // Rotation asks first; askToRotate makes the actual service call only after confirmation.
    connect(rotateButton_, &QPushButton::clicked, this, &MCPSettingsView::askToRotate);
    connect(copyConfigurationButton_, &QPushButton::clicked, this, [this] {
        // When the service has no configuration to give, nothing is copied and the message line
        // stays as it was.
        if (const std::optional<QString> configuration = service_.clientConfiguration())
            copy(*configuration, true, QStringLiteral("HTTP configuration copied."));
    });
}

// The QPointer becomes null when the page is destroyed. A completion arriving after the settings
// window closes then does nothing.
std::function<void()> MCPSettingsView::whenDone() {
    return [page = QPointer<MCPSettingsView>(this)] {
        if (page) page->refresh();
    };
}

// Derives every visible state from the service alone, so running it twice in a row changes
// nothing.
void MCPSettingsView::refresh() {
    const bool enabled = service_.enabled();
    // "available" gates the write switch, the test button, all setup actions, rotation and
    // configuration copying. Example: enabled but mid-change gives false.
    const bool available = enabled && !service_.isChanging();
    {
        // Showing the service's values must not read as the user changing them.
        const QSignalBlocker enableBlocker(enableToggle_);
        const QSignalBlocker writeBlocker(writeToggle_);
        enableToggle_->setChecked(enabled);
        // The enable switch is locked only during a change. It stays usable while access is off,
        // so access can be turned on.
        enableToggle_->setEnabled(!service_.isChanging());
        writeToggle_->setChecked(service_.allowsWriting());
        writeToggle_->setEnabled(available);
    }

    // The icon is drawn at the status text's line height, so it matches whatever font the label
    // ends up with.
    const int side = status_->fontMetrics().height();
    statusIcon_->setPixmap(QuorvelIcons::symbol(enabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
                               .pixmap(side, side));
    status_->setText(PlatformTexts::text(service_.status()));
    // The read/write line is hidden when access is off, though its text is still updated.
    access_->setVisible(enabled);
    access_->setText(service_.allowsWriting() ? QStringLiteral("Read & write") : QStringLiteral("Read only"));
    testing_->setVisible(service_.isTesting());
    // Disabled during a test, so this page cannot start a second test while one is running.
    testButton_->setEnabled(available && !service_.isTesting());
    offHintRow_->setVisible(!enabled);
    error_->setText(service_.errorMessage());
    // Rows are hidden rather than left empty, so an empty error or test message takes no room.
    errorRow_->setVisible(!service_.errorMessage().isEmpty());
    testMessage_->setText(service_.testMessage());
    testMessageRow_->setVisible(!service_.testMessage().isEmpty());

    for (SettingsActionButton* button : clientActions_) button->setEnabled(available);
    rotateButton_->setEnabled(available);
    copyConfigurationButton_->setEnabled(available);

    // Each activity row appears only when both its name and its date are known; see activity
    // above.
    const std::optional<QString> agent = activity(service_.lastClientName(), service_.lastClientDate());
    lastAgentRow_->setVisible(agent.has_value());
    lastAgent_->setText(agent.value_or(QString()));
    const std::optional<QString> call = activity(service_.lastToolName(), service_.lastToolDate());
    lastCallRow_->setVisible(call.has_value());
    lastCall_->setText(call.value_or(QString()));
}

// message_ keeps the same string, so message() returns null after setMessage({}), as the header
// promises.
void MCPSettingsView::setMessage(const QString& message) {
    message_ = message;
    messageLabel_->setText(message);
    messageRow_->setVisible(!message.isEmpty());
}

// Switching client clears the message, which described an action on the previous client's page.
void MCPSettingsView::selectClient(Client client) {
    client_ = client;
    picker_->setCurrentIndex(static_cast<int>(client));
    showClientPage();
    setMessage({});
}

// Exactly one page is visible. A hidden widget takes no room in a QVBoxLayout. Example: client_
// codex (1) shows page 1 only.
void MCPSettingsView::showClientPage() {
    for (qsizetype index = 0; index < clientPages_.size(); ++index)
        clientPages_[index]->setVisible(index == static_cast<qsizetype>(client_));
}

// When the clipboard refuses the text, an error dialog appears and the message line keeps its
// previous text.
void MCPSettingsView::copy(const QString& text, bool secret, const QString& confirmation) {
    if (!clipboard_.copy(text, secret ? Clipboard::Content::secret : Clipboard::Content::plain))
        return dialogs_.presentError(this, clipboardFailure);
    setMessage(confirmation);
}

// A flow returning none (the user cancelled) clears the message. A thrown exception shows an error
// dialog instead.
void MCPSettingsView::runSetup(const std::function<std::optional<QString>()>& flow) {
    // The flows run modal panels; the page may be gone when they return.
    const QPointer<MCPSettingsView> self(this);
    std::optional<QString> result;
    try {
        result = flow();
    } catch (const std::exception& error) {
        // The message line keeps what it said before.
        if (self) dialogs_.presentError(this, QString::fromUtf8(error.what()));
        return;
    }
    // An empty result clears the message and hides the row; a success text replaces whatever was
    // shown.
    if (self) setMessage(result.value_or(QString()));
}

// The dialog is modal, so the page may be destroyed before it returns; self is checked before
// using the service.
void MCPSettingsView::askToRotate() {
    const QPointer<MCPSettingsView> self(this);
    const int answer = dialogs_.ask(
        this, {QStringLiteral("Rotate the Quorvel MCP token?"),
               QStringLiteral("Existing connections will need to reconnect. Claude chat and direct HTTP clients need the new token."),
               {QStringLiteral("Rotate Token"), QStringLiteral("Cancel")}});
    // Only answer 0, the first button "Rotate Token", rotates. Cancel or any other answer leaves
    // the token as it was.
    if (self && answer == 0) service_.rotateToken(whenDone());
}

} // namespace quorvel
