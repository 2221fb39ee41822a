/*
 * Tests the busy indicator: a 64-pixel child widget of its owner that stays hidden until start, is
 * centred over the owner, and shows one of kFrames pictures per tick of its own child QTimer,
 * resuming after stop. The helpers drive that timer directly by sending it a timer event. They
 * identify the frame on screen by comparing the label's pixmap with each BusyIndicator::frame
 * picture. The SpinFrames tests check the pictures alone: transparent corners, an opaque grey
 * point, all frames distinct, and each frame being the previous one turned clockwise by
 * 360/kFrames degrees.
 */
#include "ui/myspinsplash.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

// Returns null when the indicator has no QTimer child; Tick and the first test assert against that
// before using it.
QTimer* Rotate(const BusyIndicator& splash) { return splash.findChild<QTimer*>(); }

// Delivers one tick of the indicator's own timer at once, so that the tests
// count frames instead of waiting for them.
void Tick(const BusyIndicator& splash) {
    QTimer* rotate = Rotate(splash);
    ASSERT_NE(rotate, nullptr);
    // Requiring an active timer makes a tick sent before start, or after stop, fail the test
    // instead of quietly advancing the frame.
    ASSERT_TRUE(rotate->isActive());
    // A timer event carrying the timer's own id makes QTimer emit timeout at once, as if 50 ms had
    // passed, so frames are counted without waiting.
    QTimerEvent tick(rotate->timerId());
    QCoreApplication::sendEvent(rotate, &tick);
}

// Both sides of every comparison go through ARGB32, so images compare pixel by pixel whatever
// format the pixmap came back in.
QImage Frame(int n) { return BusyIndicator::frame(n).toImage().convertToFormat(QImage::Format_ARGB32); }

// Number of the frame the window shows, 0 when it shows none of them.
int ShownFrame(const BusyIndicator& splash) {
    const auto* image = splash.waitingWidget()->findChild<QLabel*>();
    // A missing label or an empty pixmap counts as no frame, which is the state before the first
    // tick.
    if (!image || image->pixmap().isNull()) return 0;
    const QImage shown = image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // The lowest matching number wins, so the result is only unambiguous because the frames are
    // checked to be distinct.
    for (int n = 1; n <= BusyIndicator::kFrames; ++n) {
        if (shown == Frame(n)) return n;
    }
    return 0;
}

QImage RotatedClockwise(const QImage& src, qreal degrees) {
    QImage out(src.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving to the centre, rotating and moving back turns the picture about its middle at the
    // same size. Positive degrees turn clockwise in Qt's y-down coordinates, and corners that
    // leave the canvas are clipped.
    p.translate(src.width() / 2.0, src.height() / 2.0);
    p.rotate(degrees);
    p.translate(-src.width() / 2.0, -src.height() / 2.0);
    p.drawImage(0, 0, src);
    return out;
}

// Share of the pixels opaque in both pictures whose grey differs.
double OpaqueMismatch(const QImage& a, const QImage& b) {
    int opaque = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            // Pixels that are partly transparent in either picture are skipped, so smoothed edges
            // and the corners cut off by rotation do not count.
            if (qAlpha(pa) < 255 || qAlpha(pb) < 255) continue;
            ++opaque;
            // A grey difference of up to 3 is tolerated to absorb smoothing during resampling.
            if (std::abs(qGray(pa) - qGray(pb)) > 3) ++differ;
        }
    }
    // With no opaque pixels the result is total mismatch, so an empty comparison can never pass
    // the 0.02 limit.
    return opaque == 0 ? 1.0 : double(differ) / opaque;
}

void ExpectCentred(const BusyIndicator& splash) {
    const QWidget* form = splash.waitingWidget();
    // The owner's rect and the form's geometry share the owner's coordinates, so their centres
    // compare directly. For a 400x300 owner the centre is (199,149), which is also the centre of a
    // form placed at (168,118).
    const QPoint ownerCentre = form->parentWidget()->rect().center();
    const QPoint formCentre = form->geometry().center();
    EXPECT_LE((ownerCentre - formCentre).manhattanLength(), 1)
        << "owner centre " << ownerCentre.x() << "," << ownerCentre.y() << " indicator centre " << formCentre.x() << ","
        << formCentre.y();
}

class SpinSplash : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed, shown geometry gives centring and grabbing real sizes to work on.
        owner.setGeometry(200, 150, 400, 300);
        owner.show();
    }
    QWidget owner;
};

}  // namespace

TEST_F(SpinSplash, CreatedHiddenAsA64PixelChildOfItsOwner) {
    BusyIndicator splash(&owner);
    QWidget* form = splash.waitingWidget();
    ASSERT_NE(form, nullptr);
    // A window of its own would need a compositor for its transparent
    // corners, and shows a black square without one.
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->parentWidget(), &owner);
    EXPECT_FALSE(form->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(form->size(), QSize(64, 64));
    const auto* image = form->findChild<QLabel*>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 64, 64));
    ASSERT_NE(Rotate(splash), nullptr);
    EXPECT_EQ(Rotate(splash)->interval(), 50);
    EXPECT_FALSE(Rotate(splash)->isSingleShot());

    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(splash.isRunning());
    // The value is 1 before any tick; the later tests show it is the number of the next frame to
    // draw.
    EXPECT_EQ(splash.ico(), 1);

    // Stopping an indicator that was never started changes nothing.
    splash.stop();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(splash.isRunning());
    EXPECT_EQ(splash.ico(), 1);
}

TEST_F(SpinSplash, StartShowsItOverTheOwnersCentreAndItStaysThere) {
    BusyIndicator splash(&owner);
    splash.start();
    EXPECT_TRUE(splash.waitingWidget()->isVisible());
    EXPECT_TRUE(splash.isRunning());
    ExpectCentred(splash);
    // Nothing is drawn before the very first tick.
    EXPECT_EQ(ShownFrame(splash), 0);

    owner.resize(520, 380);
    // Processing events delivers the resize to the indicator so that it can re-centre; the assert
    // guards against a window system that refuses the size.
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.size(), QSize(520, 380));
    ExpectCentred(splash);
}

// The disc is drawn over the owner's widgets, and around it the window shows
// what lies beneath: here a green panel made after the indicator.
TEST_F(SpinSplash, TheDiscIsDrawnOnTheWindowsOwnPixels) {
    BusyIndicator splash(&owner);
    // Created after the indicator, the panel is a later sibling, and the test checks the disc
    // still shows over it.
    QWidget panel(&owner);
    const QColor green(40, 160, 90);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, green);
    panel.setPalette(pal);
    panel.setAutoFillBackground(true);
    panel.setGeometry(owner.rect());
    panel.show();

    splash.start();
    Tick(splash);
    ASSERT_EQ(ShownFrame(splash), 1);
    // Grabbing the owner over the indicator's rectangle renders the stacked children together, so
    // the disc's corners show the green panel.
    const QImage shown =
        owner.grab(splash.waitingWidget()->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(64, 64));
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
        EXPECT_EQ(QColor(shown.pixel(corner)), green) << "corner " << corner.x() << "," << corner.y();
    }
    const QPoint onDisc(64 / 2 + 5, 64 / 8);
    EXPECT_EQ(shown.pixel(onDisc), Frame(1).pixel(onDisc));
}

TEST_F(SpinSplash, StartAgainContinuesWhereStopLeftOff) {
    BusyIndicator splash(&owner);
    splash.start();
    for (int i = 0; i < 3; ++i) Tick(splash);
    EXPECT_EQ(ShownFrame(splash), 3);
    splash.stop();
    EXPECT_FALSE(splash.waitingWidget()->isVisible());
    EXPECT_FALSE(splash.isRunning());
    // After three ticks frame 3 is shown and 4 is next; stop keeps that counter.
    EXPECT_EQ(splash.ico(), 4);

    // Until the next tick the window shows the frame last drawn.
    splash.start();
    EXPECT_TRUE(splash.waitingWidget()->isVisible());
    EXPECT_EQ(ShownFrame(splash), 3);
    Tick(splash);
    EXPECT_EQ(ShownFrame(splash), 4);
    EXPECT_EQ(splash.ico(), 5);
}

TEST_F(SpinSplash, ElevenIsFollowedByOne) {
    BusyIndicator splash(&owner);
    splash.start();
    for (int tick = 0; tick < 2 * BusyIndicator::kFrames + 1; ++tick) {
        // The loop runs 2*kFrames+1 ticks to cross the wrap twice. For example, tick 10 shows
        // frame 11 and expects next 11%11+1 = 1.
        const int expected = tick % BusyIndicator::kFrames + 1;
        Tick(splash);
        EXPECT_EQ(ShownFrame(splash), expected) << "tick " << tick;
        EXPECT_EQ(splash.ico(), expected % BusyIndicator::kFrames + 1) << "tick " << tick;
    }
}

TEST_F(SpinSplash, TheTimerDrivesTheAnimation) {
    BusyIndicator splash(&owner);
    QSignalSpy ticks(Rotate(splash), &QTimer::timeout);
    splash.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 3; }, 5000));
    const int drawn = int(ticks.count());
    // After k real timeouts, frame (k-1)%kFrames+1 is shown and k%kFrames+1 is next; for example,
    // 12 timeouts show frame 1 with 2 next.
    EXPECT_EQ(splash.ico(), drawn % BusyIndicator::kFrames + 1);
    EXPECT_EQ(ShownFrame(splash), (drawn - 1) % BusyIndicator::kFrames + 1);
    splash.stop();
    // Three frame intervals with no new timeout show that stop halted the timer.
    QTest::qWait(3 * BusyIndicator::kFrameMs);
    EXPECT_EQ(ticks.count(), drawn) << "the animation went on after stop";
}

TEST(SpinFrames, ElevenDistinct64PixelDiscs) {
    for (int n = 1; n <= BusyIndicator::kFrames; ++n) {
        const QPixmap pm = BusyIndicator::frame(n);
        // The device-independent size keeps the check valid on high-DPI screens, where the pixmap
        // has more real pixels.
        EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(64, 64)) << "frame " << n;
        const QImage img = Frame(n);
        const int last = img.width() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
            EXPECT_EQ(qAlpha(img.pixel(corner)), 0) << "frame " << n << " is not transparent outside the disc";
        }
        // A point on the disc is opaque grey.
        const QRgb onDisc = img.pixel(img.width() / 2 + 5, img.height() / 8);
        EXPECT_EQ(qAlpha(onDisc), 255) << "frame " << n;
        EXPECT_TRUE(qRed(onDisc) == qGreen(onDisc) && qGreen(onDisc) == qBlue(onDisc)) << "frame " << n;
        for (int m = 1; m < n; ++m) EXPECT_NE(img, Frame(m)) << "frames " << m << " and " << n;
    }
    // The numbering loops: 12 is 1 again and 0 is 11.
    EXPECT_EQ(Frame(12), Frame(1));
    EXPECT_EQ(Frame(0), Frame(11));
}

TEST(SpinFrames, ShadingMovesOneWedgeClockwisePerFrame) {
    // For 11 frames the step is about 32.7 degrees.
    const qreal step = 360.0 / BusyIndicator::kFrames;
    for (int n = 1; n <= BusyIndicator::kFrames; ++n) {
        const int next = n % BusyIndicator::kFrames + 1;
        // Under 2% mismatch allows for resampling error in the rotated copy.
        EXPECT_LT(OpaqueMismatch(RotatedClockwise(Frame(n), step), Frame(next)), 0.02)
            << "frame " << next << " is not frame " << n << " turned one wedge on";
        // The measure itself tells the frames apart when they are not turned.
        EXPECT_GT(OpaqueMismatch(Frame(n), Frame(next)), 0.5) << "frames " << n << " and " << next;
    }
}
