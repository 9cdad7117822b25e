/*
 * Builds an MdiHost on a real Qt frame and checks what it does to its client and children:
 * geometry, titles, counts, attached forms and callbacks. Tests on the fixture share one host
 * whose callbacks append to vectors, which the tests compare with the expected sequence. A test
 * that looks at a single step clears the vector concerned first, so that reports from the setup do
 * not count. The standalone tests make their own hosts, for cases such as a missing client or a
 * host that goes before its frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QBuffer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "QtTestApp.h"
#include "monitor/MdiHost.h"

namespace vondrel {
namespace {

// A frame with a client made by the host, and a record of every callback.
class MdiHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A QWidget cannot be made before the application object exists, so this call comes first.
        test::qtApp();
        frame_ = new QWidget;
        frame_->resize(900, 700);
        frame_->show();
        MdiHost::Callbacks callbacks;
        // The answer decides the close: 0 refuses it, 1 lets it go on to onClosed. The flag is
        // read at each call, so a test can change it after the frame is made.
        callbacks.onCloseQuery = [this](auto, auto, auto) -> std::intptr_t {
            calls_.push_back("closeQuery");
            return allowClose_ ? 1 : 0;
        };
        callbacks.onClosed = [this](auto, auto, auto) -> std::intptr_t {
            calls_.push_back("closed");
            return 0;
        };
        // Children arrive as integers; childOf turns them back into pointers that tests can
        // compare with what createChild returned.
        callbacks.onChildResized = [this](std::intptr_t child, auto, auto) -> std::intptr_t {
            resized_.push_back(MdiHost::childOf(child));
            return 0;
        };
        // The child gaining activation is the second argument; the first is ignored.
        callbacks.onActivated = [this](std::intptr_t, std::intptr_t activated,
                                       auto) -> std::intptr_t {
            activated_.push_back(MdiHost::childOf(activated));
            return 0;
        };
        callbacks.onSystemCommand = [this](std::intptr_t code, auto, auto) -> std::intptr_t {
            commands_.push_back(static_cast<int>(code));
            return 0;
        };
        // The width of 800 differs from the frame's 900 on purpose, so a test can tell which one
        // the client took. If this assertion fails, the test body is skipped but TearDown still
        // runs.
        ASSERT_TRUE(host_.createFrame(frame_, {.width = 800,
                                               .scrollBars = true,
                                               .windowMenuPosition = 1,
                                               .useCreateMdiWindow = false,
                                               .callbacks = callbacks}));
    }

    void TearDown() override {
        // The host lets go while the frame and the vectors its callbacks write to still exist.
        // Members are destroyed in reverse order, so host_ itself outlives those vectors.
        host_.destroy();
        delete frame_;
    }

    MdiHost host_;
    QWidget* frame_ = nullptr;
    bool allowClose_ = false;
    std::vector<std::string> calls_;
    std::vector<QMdiSubWindow*> resized_;
    std::vector<QMdiSubWindow*> activated_;
    std::vector<int> commands_;
};

TEST_F(MdiHostTest, ClientTakesTheGivenWidthAndTheFramesHeight) {
    ASSERT_NE(host_.client(), nullptr);
    EXPECT_EQ(host_.client()->parentWidget(), frame_);
    // The expected height is the frame's outer one, title bar and borders included, not just its
    // inner height.
    EXPECT_EQ(host_.client()->geometry(), QRect(0, 0, 800, frame_->frameGeometry().height()));
    EXPECT_EQ(host_.frame(), frame_);
    EXPECT_EQ(host_.windowMenu(), nullptr) << "a plain widget has no menu";
}

TEST_F(MdiHostTest, UntitledChildrenAreNumbered) {
    QMdiSubWindow* first = host_.createChild(std::nullopt, 10, 20);
    QMdiSubWindow* second = host_.createChild(std::nullopt, 30, 40);
    QMdiSubWindow* named = host_.createChild(std::string("设备"), 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Only the missing title brings in a numbered one, counted from 1.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("新建表格1"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("新建表格2"));
    EXPECT_EQ(named->windowTitle(), QStringLiteral("设备"));
    // The caller gives only the position; 290 x 538 is the size a child gets by default.
    EXPECT_EQ(first->geometry(), QRect(10, 20, 290, 538));
    EXPECT_EQ(host_.childCount(), 3);
}

TEST_F(MdiHostTest, RefusedCloseKeepsTheChildAndTheCount) {
    QPointer<QMdiSubWindow> child = host_.createChild(std::nullopt, 0, 0);
    EXPECT_FALSE(child->close());
    // A deletion may be waiting in the event queue, so events run before the child is declared
    // alive. The QPointer would turn null if it went.
    test::processFor(std::chrono::milliseconds(50));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(host_.childCount(), 1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"closeQuery"}));
    // The attempt itself is reported as system command 4, even though the close is then refused.
    EXPECT_EQ(commands_, (std::vector<int>{4}));
}

TEST_F(MdiHostTest, AllowedCloseCountsDownAndReports) {
    allowClose_ = true;
    QPointer<QMdiSubWindow> child = host_.createChild(std::nullopt, 0, 0);
    EXPECT_TRUE(child->close());
    // A closed child may be freed only once events run, hence the wait before the null check.
    test::processUntil([&] { return child == nullptr; });
    EXPECT_EQ(child, nullptr) << "closed children are freed";
    EXPECT_EQ(host_.childCount(), 0);
    EXPECT_EQ(calls_, (std::vector<std::string>{"closeQuery", "closed"}));
}

TEST_F(MdiHostTest, AttachedFormFollowsTheChildsSize) {
    auto* form = new QWidget;
    form->setWindowTitle(QStringLiteral("名字--127.0.0.5"));
    form->resize(290, 540);
    QMdiSubWindow* child = host_.attachWindow(form, 291, 0);
    ASSERT_NE(child, nullptr);
    // The child takes its title from the form, and the form becomes a shown, non-window widget
    // inside it.
    EXPECT_EQ(child->windowTitle(), QStringLiteral("名字--127.0.0.5"));
    EXPECT_EQ(child->pos(), QPoint(291, 0));
    EXPECT_EQ(form->parentWidget(), child);
    EXPECT_FALSE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry(), child->contentsRect());
    ASSERT_EQ(host_.attachedWindows().size(), 1u);
    EXPECT_EQ(host_.attachedWindows()[0].child, child);
    EXPECT_EQ(host_.attachedWindows()[0].form, form);

    resized_.clear();
    child->resize(400, 300);
    test::processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(form->geometry(), child->contentsRect());
    EXPECT_EQ(form->size(), child->contentsRect().size());
    // The form fills the contents rectangle, which is narrower than the child's 400 because of its
    // borders.
    EXPECT_LT(form->width(), 400);
    ASSERT_FALSE(resized_.empty());
    EXPECT_EQ(resized_.back(), child);
}

// Whatever path a child goes by, it leaves the count and the records: its own allowed close,
// a plain delete, and the client going with its frame.
TEST_F(MdiHostTest, DestroyedChildrenLeaveTheCountAndTheRecords) {
    std::vector<QPointer<QMdiSubWindow>> children;
    for (int i = 0; i < 4; ++i) {
        // Each form belongs to its child after the attach, so the test never deletes one itself.
        children.emplace_back(host_.attachWindow(new QWidget, 0, 0));
    }
    ASSERT_EQ(host_.childCount(), 4);
    ASSERT_EQ(host_.attachedWindows().size(), 4u);
    auto recorded = [&](QMdiSubWindow* child) {
        for (const auto& record : host_.attachedWindows()) {
            if (record.child == child)
                return true;
        }
        return false;
    };

    allowClose_ = true;
    EXPECT_TRUE(children[0]->close());
    ASSERT_TRUE(test::processUntil([&] { return children[0] == nullptr; }));
    EXPECT_EQ(host_.childCount(), 3);
    EXPECT_EQ(host_.attachedWindows().size(), 3u);

    // A plain delete sends no close, and the count must be right straight away, without any events
    // being processed.
    delete children[1].data();
    EXPECT_EQ(host_.childCount(), 2);
    EXPECT_EQ(host_.attachedWindows().size(), 2u);
    EXPECT_TRUE(recorded(children[2]));
    EXPECT_TRUE(recorded(children[3]));

    // The client owns the two children left, so both go with it: the count falls from 2 to 0 while
    // the host is still alive. TearDown then calls destroy() with the client already gone.
    delete host_.client();
    EXPECT_EQ(children[2], nullptr);
    EXPECT_EQ(host_.childCount(), 0);
    EXPECT_TRUE(host_.attachedWindows().empty());
    // The single pair comes from children[0], the one child that was really closed.
    EXPECT_EQ(calls_, (std::vector<std::string>{"closeQuery", "closed"}))
        << "a child that goes without a close asks nothing";
}

// At the process's end the host may go before the frame that holds its children.
TEST(MdiHostLifetime, ChildrenMayOutliveTheirHost) {
    test::qtApp();
    QPointer<QMdiSubWindow> child;
    auto* frame = new QWidget;
    frame->show();
    {
        MdiHost host;
        ASSERT_TRUE(host.createFrame(frame, {.scrollBars = false}));
        child = host.attachWindow(new QWidget, 0, 0);
        ASSERT_NE(child, nullptr);
        host.destroy();
    }
    // The child is resized with its host gone, so its resize handling must not reach back into the
    // host.
    child->resize(100, 100);
    // The frame owns the client and the client owns the child, so this one delete frees them all.
    delete frame;
    EXPECT_EQ(child, nullptr);
}

TEST_F(MdiHostTest, ChildWithoutFormStillReportsItsResize) {
    QMdiSubWindow* child = host_.createChild(std::nullopt, 0, 0);
    resized_.clear();
    // No events are processed before the check, so the report has to come from within resize()
    // itself.
    child->resize(200, 200);
    ASSERT_FALSE(resized_.empty());
    EXPECT_EQ(resized_.back(), child);
}

TEST_F(MdiHostTest, ActivationIsReportedOncePerChange) {
    QMdiSubWindow* a = host_.createChild(std::nullopt, 0, 0);
    QMdiSubWindow* b = host_.createChild(std::nullopt, 300, 0);
    activated_.clear();
    host_.activateChild(a);
    // Activating the child that is already active must add nothing: four calls leave two records,
    // a then b.
    host_.activateChild(a);
    host_.activateChild(b);
    host_.activateChild(b);
    test::processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(activated_, (std::vector<QMdiSubWindow*>{a, b}));
    EXPECT_EQ(host_.activeChild(), b);
    host_.activatePrevious();
    EXPECT_EQ(host_.activeChild(), a);
    // The title goes to whichever child is active, which is a after the step back from b.
    host_.setActiveTitle("renamed");
    EXPECT_EQ(a->windowTitle(), QStringLiteral("renamed"));
    EXPECT_EQ(host_.getActiveTitle(), "renamed");
}

TEST_F(MdiHostTest, StateChangesReachTheSystemCommandCallback) {
    QMdiSubWindow* child = host_.createChild(std::nullopt, 0, 0);
    host_.activateChild(child);
    commands_.clear();
    host_.minimizeActive();
    host_.restoreActive();
    host_.maximizeActive();
    host_.restoreActive();
    // Minimise reports 1, maximise 2, and restore 3 from either state, in the order of the calls.
    EXPECT_EQ(commands_, (std::vector<int>{1, 3, 2, 3}));
}

TEST_F(MdiHostTest, ArrangementCommandsMoveChildren) {
    // Both children start at the same point, so any difference in position comes from the
    // arrangement.
    QMdiSubWindow* a = host_.createChild(std::nullopt, 0, 0);
    QMdiSubWindow* b = host_.createChild(std::nullopt, 0, 0);
    host_.tileVertical();
    // Vertical tiling puts the children side by side at the top; horizontal tiling stacks them at
    // the left edge.
    EXPECT_EQ(a->y(), 0);
    EXPECT_EQ(b->y(), 0);
    EXPECT_GT(b->x(), a->x());
    host_.tileHorizontal();
    EXPECT_EQ(a->x(), 0);
    EXPECT_GT(b->y(), a->y());
    host_.cascade();
    EXPECT_NE(a->pos(), b->pos());

    int width = 0, height = 0;
    ASSERT_TRUE(host_.getClientSize(width, height));
    EXPECT_GT(width, 0);
    host_.moveClient(5, 6, 500, 400);
    EXPECT_EQ(host_.client()->geometry(), QRect(5, 6, 500, 400));
    // A missing value keeps the current one: only the width changes, from 500 to 300, while 5, 6
    // and 400 stay.
    host_.moveClient(std::nullopt, std::nullopt, 300, std::nullopt);
    EXPECT_EQ(host_.client()->geometry(), QRect(5, 6, 300, 400));
}

TEST_F(MdiHostTest, EmbedInActiveFillsItsClientArea) {
    auto* widget = new QWidget;
    // The refused call leaves the widget with the test, which passes the same one again below.
    EXPECT_FALSE(
        host_.embedInActive(widget, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true))
        << "no active child yet";
    QMdiSubWindow* child = host_.createChild(std::nullopt, 0, 0);
    host_.activateChild(child);
    // With no position or size given, the widget takes the whole client area of the active child.
    ASSERT_TRUE(
        host_.embedInActive(widget, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
    int width = 0, height = 0;
    ASSERT_TRUE(host_.getActiveClientSize(width, height));
    EXPECT_EQ(widget->parentWidget(), child);
    EXPECT_EQ(widget->size(), QSize(width, height));
}

TEST(MdiHostWithoutClient, ChildrenNeedAClient) {
    test::qtApp();
    MdiHost host;
    EXPECT_EQ(host.createChild(std::nullopt, 0, 0), nullptr);
    auto* form = new QWidget;
    // A failed attach does not take the form over, so the test still owns it and deletes it at the
    // end.
    EXPECT_EQ(host.attachWindow(form, 0, 0), nullptr);
    EXPECT_EQ(host.childCount(), 0);
    EXPECT_FALSE(host.createFrame(nullptr, {}));
    delete form;
}

TEST(MdiHostBackground, PictureIsStretchedOverTheClient) {
    test::qtApp();
    QImage picture(4, 4, QImage::Format_RGB32);
    // One flat colour survives stretching and PNG is lossless, so the centre pixel can be compared
    // exactly.
    picture.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    QWidget frame;
    frame.resize(400, 300);
    frame.show();
    MdiHost host;
    ASSERT_TRUE(host.createFrame(
        &frame, {.scrollBars = false, .background = Bytes(png.begin(), png.end())}));
    // The picture is kept as the texture of the client's background brush, already scaled to the
    // viewport.
    const QImage brush = host.client()->background().textureImage();
    ASSERT_FALSE(brush.isNull());
    EXPECT_EQ(brush.size(), host.client()->viewport()->size());
    EXPECT_EQ(QColor(brush.pixel(brush.width() / 2, brush.height() / 2)), QColor(10, 200, 30));

    // An undecodable picture is simply not drawn.
    QWidget other;
    other.show();
    MdiHost second;
    // Bytes that cannot be decoded do not make createFrame fail; the brush just has no texture.
    ASSERT_TRUE(second.createFrame(&other, {.scrollBars = false, .background = Bytes{1, 2, 3}}));
    EXPECT_TRUE(second.client()->background().textureImage().isNull());
    // Both frames live on the stack, so the hosts let go while these still exist.
    host.destroy();
    second.destroy();
}

TEST(MdiHostCopy, CopiesShareTheClient) {
    test::qtApp();
    QWidget frame;
    frame.show();
    MdiHost host;
    ASSERT_TRUE(host.createFrame(&frame, {.scrollBars = true, .useCreateMdiWindow = true}));
    auto copy = host.copy();
    EXPECT_EQ(copy->client(), host.client());
    EXPECT_EQ(copy->frame(), &frame);
    EXPECT_TRUE(copy->useCreateMdiWindow());
    // A child made through the copy shows in the first host's count, so the two share their
    // children as well as the client pointer.
    copy->createChild(std::nullopt, 0, 0);
    EXPECT_EQ(host.childCount(), 1);
    host.destroy();
}

}  // namespace
}  // namespace vondrel
