#include "monitor/MdiHost.h"

#include <algorithm>

#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollBar>

namespace vondrel {

// The state the design keeps once per process: one client at a time, shared by copies.
struct MdiHostState {
    QPointer<QMdiArea> client;
    MdiHost::Callbacks callbacks;
    QMetaObject::Connection activation;
    QPointer<QObject> backgroundFilter;
    QImage background;
    bool backgroundDisabled = true;
    QPointer<QMdiSubWindow> activeChild;
    QPointer<QMdiSubWindow> lastNotified;
    std::vector<MdiHost::AttachedWindow> attachedWindows;
    int childCount = 0;
    int untitledCounter = 0;
};

// The "MDIForm" children: their close, resize and state changes are what the callbacks hear.
class MdiChildWindow : public QMdiSubWindow {
  public:
    explicit MdiChildWindow(std::weak_ptr<MdiHostState> state) : state_(std::move(state)) {
        setAttribute(Qt::WA_DeleteOnClose);
        if (auto shared = state_.lock()) {
            ++shared->childCount;
        }
        // The child style knows restore, move, size, minimise, maximise and close; Qt's menu
        // adds "stay on top", its only checkable entry, which these children do not have.
        if (QMenu* menu = systemMenu()) {
            for (QAction* action : menu->actions()) {
                if (action->isCheckable())
                    menu->removeAction(action);
            }
        }
    }

    // However the child goes (its own close, the frame's, the process's end), it is counted
    // off once and its record leaves the host, so neither grows with each opening of a frame.
    ~MdiChildWindow() override {
        auto state = state_.lock();
        if (!state) {
            return;
        }
        if (counted_) {
            --state->childCount;
        }
        auto& records = state->attachedWindows;
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [this](const MdiHost::AttachedWindow& record) {
                                         return record.child == this || record.child == nullptr;
                                     }),
                      records.end());
    }

    // The form this child holds, found without a search on every resize.
    void holdForm(QWidget* form) { form_ = form; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The title is the form's caption when it was attached; QMdiSubWindow would otherwise
        // follow every later caption change of its content.
        if (watched == widget() && event->type() == QEvent::WindowTitleChange) {
            return false;
        }
        return QMdiSubWindow::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent* event) override {
        auto state = state_.lock();
        if (!state) {
            QMdiSubWindow::closeEvent(event);
            return;
        }
        notifySystemCommand(*state, 4);
        if (state->callbacks.onCloseQuery && state->callbacks.onCloseQuery(0, 0, 0) == 0) {
            event->ignore();
            return;
        }
        --state->childCount;
        counted_ = false;
        if (state->callbacks.onClosed) {
            state->callbacks.onClosed(0, 0, 0);
        }
        QMdiSubWindow::closeEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QMdiSubWindow::resizeEvent(event);
        auto state = state_.lock();
        if (!state) {
            return;
        }
        if (form_ != nullptr) {
            form_->setGeometry(contentsRect());
            form_->update();
        }
        if (state->callbacks.onChildResized) {
            state->callbacks.onChildResized(MdiHost::handleOf(this), 0, 0);
        }
    }

    void changeEvent(QEvent* event) override {
        QMdiSubWindow::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange) {
            return;
        }
        auto state = state_.lock();
        if (!state) {
            return;
        }
        // QMdiSubWindow passes through several intermediate states on one command; only the
        // state it ends up in counts.
        const auto now = windowState();
        const int shown = (now & Qt::WindowMinimized) ? 1 : (now & Qt::WindowMaximized) ? 2 : 3;
        if (shown != lastShown_) {
            lastShown_ = shown;
            notifySystemCommand(*state, shown);
        }
    }

  private:
    static void notifySystemCommand(MdiHostState& state, int code) {
        if (state.callbacks.onSystemCommand) {
            state.callbacks.onSystemCommand(code, 0, 0);
        }
    }

    std::weak_ptr<MdiHostState> state_;
    QPointer<QWidget> form_;
    bool counted_ = true;  // in childCount until an allowed close or the end takes it off
    int lastShown_ = 3;    // 1 minimised, 2 maximised, 3 normal: the onSystemCommand codes
};

namespace {

// Keeps the background picture stretched over the client's visible area.
class BackgroundFilter : public QObject {
  public:
    BackgroundFilter(QMdiArea* client, QImage picture)
        : QObject(client), client_(client), picture_(std::move(picture)) {
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == client_->viewport() && event->type() == QEvent::Resize) {
            apply();
        }
        return false;
    }

  private:
    void apply() {
        const QSize size = client_->viewport()->size();
        if (!size.isEmpty()) {
            client_->setBackground(QBrush(QPixmap::fromImage(
                picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation))));
        }
    }

    QMdiArea* client_;
    QImage picture_;
};

QList<QMdiSubWindow*> arrangeableChildren(QMdiArea* client) {
    QList<QMdiSubWindow*> result;
    for (QMdiSubWindow* child : client->subWindowList(QMdiArea::CreationOrder)) {
        if (child->isVisible() && !child->isMinimized()) {
            result.append(child);
        }
    }
    return result;
}

// Shares the client's viewport out in equal strips along `direction`, one per visible child.
void tileChildren(QMdiArea* client, Qt::Orientation direction) {
    if (client == nullptr) {
        return;
    }
    const auto children = arrangeableChildren(client);
    if (children.isEmpty()) {
        return;
    }
    const QSize area = client->viewport()->size();
    const int count = static_cast<int>(children.size());
    for (int i = 0; i < count; ++i) {
        children[i]->showNormal();
        if (direction == Qt::Horizontal) {
            const int each = area.width() / count;
            children[i]->setGeometry(i * each, 0, each, area.height());
        } else {
            const int each = area.height() / count;
            children[i]->setGeometry(0, i * each, area.width(), each);
        }
    }
}

}  // namespace

MdiHost::MdiHost() : state_(std::make_shared<MdiHostState>()) {}

MdiHost::MdiHost(std::shared_ptr<MdiHostState> state) : state_(std::move(state)) {}

MdiHost::~MdiHost() = default;

void MdiHost::destroy() {
    if (frame_ == nullptr) {
        return;
    }
    QObject::disconnect(state_->activation);
    if (state_->backgroundFilter != nullptr) {
        delete state_->backgroundFilter;
    }
    state_->background = QImage();
    state_->callbacks = Callbacks{};
    frame_ = nullptr;
}

std::unique_ptr<MdiHost> MdiHost::copy() const {
    std::unique_ptr<MdiHost> result(new MdiHost(state_));
    result->frame_ = frame_;
    result->windowMenu_ = windowMenu_;
    result->useCreateMdiWindow_ = useCreateMdiWindow_;
    return result;
}

bool MdiHost::createFrame(QWidget* frame, FrameOptions options) {
    if (frame == nullptr) {
        return false;
    }
    const QRect outer = frame->frameGeometry();
    useCreateMdiWindow_ = options.useCreateMdiWindow.value_or(false);
    frame_ = frame;
    windowMenu_ = menuAt(frame, options.windowMenuPosition);

    QObject::disconnect(state_->activation);
    auto* client = new QMdiArea(frame);
    client->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const auto policy =
        options.scrollBars.value_or(false) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    client->setHorizontalScrollBarPolicy(policy);
    client->setVerticalScrollBarPolicy(policy);
    client->setGeometry(options.x.value_or(0), options.y.value_or(0),
                        options.width.value_or(outer.width()),
                        options.height.value_or(outer.height()));
    state_->client = client;
    state_->callbacks = std::move(options.callbacks);
    state_->activeChild = nullptr;
    state_->lastNotified = nullptr;
    watchActivation(client);
    setBackground(client, options.background);
    client->show();
    return true;
}

QMenu* MdiHost::menuAt(QWidget* frame, int position) {
    if (auto* window = qobject_cast<QMainWindow*>(frame)) {
        if (auto* bar = qobject_cast<QMenuBar*>(window->menuWidget())) {
            const auto actions = bar->actions();
            if (position >= 0 && position < actions.size()) {
                return actions[position]->menu();
            }
        }
    }
    return nullptr;
}

// onActivated hears each change of the active child once, with the one it replaces.
void MdiHost::watchActivation(QMdiArea* client) {
    std::weak_ptr<MdiHostState> weak = state_;
    state_->activation = QObject::connect(
        client, &QMdiArea::subWindowActivated, client, [weak](QMdiSubWindow* activated) {
            auto state = weak.lock();
            if (!state) {
                return;
            }
            QMdiSubWindow* deactivated = state->activeChild;
            state->activeChild = activated;
            if (activated == state->lastNotified) {
                return;
            }
            state->lastNotified = activated;
            if (state->callbacks.onActivated) {
                state->callbacks.onActivated(handleOf(deactivated), handleOf(activated), 0);
            }
        });
}

void MdiHost::setBackground(QMdiArea* client, const std::optional<Bytes>& background) {
    state_->backgroundDisabled = !background.has_value();
    state_->background = QImage();
    if (!background) {
        return;
    }
    QImage picture;
    if (picture.loadFromData(background->data(), static_cast<int>(background->size()))) {
        state_->background = picture;
        auto* filter = new BackgroundFilter(client, picture);
        client->viewport()->installEventFilter(filter);
        state_->backgroundFilter = filter;
    }
}

QMdiSubWindow* MdiHost::createChild(std::optional<std::string> title, int x, int y) {
    QMdiArea* client = state_->client;
    if (client == nullptr) {
        return nullptr;
    }
    if (!title) {
        title = "新建表格" + std::to_string(++state_->untitledCounter);
    }
    auto* child = new MdiChildWindow(state_);
    client->addSubWindow(child);
    // Set, not inherited: a child without an icon of its own draws Qt's.
    child->setWindowIcon(client->window()->windowIcon());
    child->setWindowTitle(QString::fromStdString(*title));
    child->resize(kChildWidth, kChildHeight);
    child->move(x, y);
    child->show();
    return child;
}

QMdiSubWindow* MdiHost::attachWindow(QWidget* form, int x, int y) {
    if (form == nullptr) {
        return nullptr;
    }
    // Borderless, no caption of its own: the child's title bar is the only one left.
    form->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    auto* child =
        static_cast<MdiChildWindow*>(createChild(form->windowTitle().toStdString(), x, y));
    if (child == nullptr) {
        return nullptr;
    }
    child->setWidget(form);
    child->holdForm(form);
    form->setGeometry(child->contentsRect());
    state_->attachedWindows.push_back({child, form});
    form->show();
    return child;
}

void MdiHost::moveClient(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                         std::optional<int> height) {
    QMdiArea* client = state_->client;
    if (client == nullptr) {
        return;
    }
    const QRect now = client->geometry();
    client->setGeometry(x.value_or(now.x()), y.value_or(now.y()), width.value_or(now.width()),
                        height.value_or(now.height()));
    client->update();
}

bool MdiHost::getClientSize(int& width, int& height) const {
    QMdiArea* client = state_->client;
    if (client == nullptr) {
        return false;
    }
    width = client->viewport()->width();
    height = client->viewport()->height();
    return true;
}

void MdiHost::arrangeIcons() {
    QMdiArea* client = state_->client;
    if (client == nullptr) {
        return;
    }
    // Minimised children in a row along the bottom edge, wrapping upwards.
    int left = 0;
    int bottom = client->viewport()->height();
    for (QMdiSubWindow* child : client->subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isMinimized()) {
            continue;
        }
        const QSize size = child->size();
        if (left > 0 && left + size.width() > client->viewport()->width()) {
            left = 0;
            bottom -= size.height();
        }
        child->move(left, bottom - size.height());
        left += size.width();
    }
}

void MdiHost::maximizeActive() {
    if (QMdiSubWindow* child = state_->activeChild) {
        child->showMaximized();
    }
}

void MdiHost::minimizeActive() {
    if (QMdiSubWindow* child = state_->activeChild) {
        child->showMinimized();
    }
}

int MdiHost::childCount() const {
    return state_->childCount;
}

void MdiHost::restoreActive() {
    if (QMdiSubWindow* child = state_->activeChild) {
        child->showNormal();
    }
}

void MdiHost::closeActive() {
    if (QMdiSubWindow* child = state_->activeChild) {
        child->close();
    }
}

void MdiHost::cascade() {
    if (state_->client != nullptr) {
        state_->client->cascadeSubWindows();
    }
}

void MdiHost::tileVertical() {
    // Side by side, each as high as the client.
    tileChildren(state_->client, Qt::Horizontal);
}

void MdiHost::tileHorizontal() {
    // Stacked, each as wide as the client.
    tileChildren(state_->client, Qt::Vertical);
}

void MdiHost::activatePrevious() {
    if (state_->client != nullptr) {
        state_->client->activatePreviousSubWindow();
    }
}

void MdiHost::activateNext() {
    if (state_->client != nullptr) {
        state_->client->activateNextSubWindow();
    }
}

std::string MdiHost::getActiveTitle() const {
    QMdiSubWindow* child = state_->activeChild;
    return child == nullptr ? std::string() : child->windowTitle().toStdString();
}

void MdiHost::setActiveTitle(const std::string& title) {
    if (QMdiSubWindow* child = state_->activeChild) {
        child->setWindowTitle(QString::fromStdString(title));
    }
}

QMdiSubWindow* MdiHost::activeChild() const {
    return state_->activeChild;
}

void MdiHost::activateChild(QMdiSubWindow* child) {
    if (state_->client != nullptr && child != nullptr) {
        state_->client->setActiveSubWindow(child);
    }
}

bool MdiHost::getActiveClientSize(int& width, int& height) const {
    QMdiSubWindow* child = state_->activeChild;
    if (child == nullptr) {
        return false;
    }
    width = child->contentsRect().width();
    height = child->contentsRect().height();
    return true;
}

bool MdiHost::embedInActive(QWidget* window, std::optional<int> x, std::optional<int> y,
                            std::optional<int> width, std::optional<int> height, bool repaint) {
    QMdiSubWindow* child = state_->activeChild;
    if (child == nullptr || window == nullptr) {
        return false;
    }
    window->setParent(child);
    const QRect area = child->contentsRect();
    window->setGeometry(x.value_or(0), y.value_or(0), width.value_or(area.width()),
                        height.value_or(area.height()));
    window->showNormal();
    if (repaint) {
        window->update();
    }
    return true;
}

QMdiArea* MdiHost::client() const {
    return state_->client;
}

QWidget* MdiHost::frame() const {
    return frame_;
}

const std::vector<MdiHost::AttachedWindow>& MdiHost::attachedWindows() const {
    return state_->attachedWindows;
}

std::intptr_t MdiHost::handleOf(QMdiSubWindow* child) {
    return reinterpret_cast<std::intptr_t>(child);
}

QMdiSubWindow* MdiHost::childOf(std::intptr_t handle) {
    return reinterpret_cast<QMdiSubWindow*>(handle);
}

}  // namespace vondrel
