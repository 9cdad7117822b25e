#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "net/Bytes.h"

namespace vondrel {

class MdiChildWindow;
struct MdiHostState;

// Turns an ordinary top-level widget into an MDI frame and hosts other widgets inside it, over
// QMdiArea (the "client"). One instance lives for the whole process (the `mdiHost` object);
// everything runs on the UI thread. Window handles are QMdiSubWindow pointers; the callbacks
// receive them as integers (handleOf / childOf convert).
//
// The callbacks hear what the children do: a close request (which onCloseQuery may refuse), a
// resize, a change of the active child, and each child's close request and change to
// minimised, maximised or normal as an onSystemCommand code. The frame itself is watched
// through the client only; the flag useCreateMdiWindow is kept as given, and every child is
// made the same way whatever it says.
class MdiHost {
  public:
    using Callback = std::function<std::intptr_t(std::intptr_t, std::intptr_t, std::intptr_t)>;

    struct Callbacks {
        Callback onCloseQuery;     // (0,0,0) when a child is asked to close; 0 refuses
        Callback onClosed;         // (0,0,0) after a close was allowed
        Callback onChildResized;   // (child,0,0) after a child was resized
        Callback onActivated;      // (deactivated, activated, 0) when the active child changes
        Callback onSystemCommand;  // (1 minimise | 2 maximise | 3 restore | 4 close, 0, 0)
    };

    // One embedded form and the child that holds it. A record leaves the list when its child is
    // destroyed, so the list holds the live children only.
    struct AttachedWindow {
        QPointer<QMdiSubWindow> child;
        QPointer<QWidget> form;
    };

    static constexpr int kChildWidth = 290;
    static constexpr int kChildHeight = 538;

    MdiHost();
    ~MdiHost();
    MdiHost(const MdiHost&) = delete;
    MdiHost& operator=(const MdiHost&) = delete;

    // Releases what the host holds: its hooks on the frame, the background, the callbacks.
    // Nothing happens to a frame that no longer exists.
    void destroy();
    // A new host over the same frame, window menu and flag, sharing the one client.
    std::unique_ptr<MdiHost> copy() const;

    // How createFrame lays out the client and what it tells; every field may be left out.
    struct FrameOptions {
        std::optional<int> x{};       // default 0
        std::optional<int> y{};       // default 0
        std::optional<int> width{};   // default the frame's outer width
        std::optional<int> height{};  // default the frame's outer height
        std::optional<bool> scrollBars{};
        int windowMenuPosition = 0;  // the frame's menu whose entry lists the children
        // A picture stretched over the client; an undecodable one is not drawn.
        std::optional<Bytes> background{};
        std::optional<bool> useCreateMdiWindow{};
        Callbacks callbacks{};
    };

    // Creates the client inside `frame` as `options` say. Answers false when there is no frame.
    bool createFrame(QWidget* frame, FrameOptions options);

    // A new 290 x 538 child at (x, y) of the client's area; untitled ones are "新建表格" + n.
    // Null without a client.
    QMdiSubWindow* createChild(std::optional<std::string> title, int x, int y);
    // Makes `form` the borderless, whole content of a new child titled with the form's caption;
    // the form follows the child's size from then on. Null (and the form left alone) when no
    // child could be made.
    QMdiSubWindow* attachWindow(QWidget* form, int x, int y);

    void moveClient(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                    std::optional<int> height);
    bool getClientSize(int& width, int& height) const;
    void arrangeIcons();
    void maximizeActive();
    void minimizeActive();
    // The children alive now: each one made counts up, and each allowed close or destruction
    // by any other path (the frame's close, the process's end) counts down once.
    int childCount() const;
    void restoreActive();
    void closeActive();
    void cascade();
    void tileVertical();
    void tileHorizontal();
    void activatePrevious();
    void activateNext();
    std::string getActiveTitle() const;
    void setActiveTitle(const std::string& title);
    QMdiSubWindow* activeChild() const;
    void activateChild(QMdiSubWindow* child);
    bool getActiveClientSize(int& width, int& height) const;
    bool embedInActive(QWidget* window, std::optional<int> x, std::optional<int> y,
                       std::optional<int> width, std::optional<int> height, bool repaint);

    QMdiArea* client() const;
    QWidget* frame() const;
    QMenu* windowMenu() const { return windowMenu_; }
    bool useCreateMdiWindow() const { return useCreateMdiWindow_; }
    const std::vector<AttachedWindow>& attachedWindows() const;

    static std::intptr_t handleOf(QMdiSubWindow* child);
    static QMdiSubWindow* childOf(std::intptr_t handle);

  private:
    friend class MdiChildWindow;
    explicit MdiHost(std::shared_ptr<MdiHostState> state);
    static QMenu* menuAt(QWidget* frame, int position);
    void watchActivation(QMdiArea* client);
    void setBackground(QMdiArea* client, const std::optional<Bytes>& background);

    std::shared_ptr<MdiHostState> state_;
    QPointer<QWidget> frame_;
    QPointer<QMenu> windowMenu_;
    bool useCreateMdiWindow_ = false;
};

}  // namespace vondrel
