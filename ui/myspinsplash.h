// The busy indicator: a frameless, always-on-top, transparent 64 x 64 window
// with a spinning disc, floating above the centre of its owner while a whole
// configuration is transferred.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include "configdb/timing.h"

class QLabel;
class QTimer;
class QWidget;

namespace dalv::ui {

class BusyIndicator : public QObject {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* owner);
    ~BusyIndicator() override;

    // Shows the window above the owner's centre and starts the animation.
    void start();
    // Hides the window and stops the animation; harmless when not shown.
    void stop();

    // Number of the next frame to show, 1 to 11; not reset by start().
    int ico() const;
    bool isRunning() const;
    QWidget* waitingWidget() const;

    // Frame n (1 to 11) of the animation, "SP1" to "SP11", 64 x 64.
    // Other numbers count on around the loop: 12 is frame 1, 0 is frame 11.
    static QPixmap frame(int n);

    static constexpr int kFrameMs = configdb::timing::kBusyFrameMs.count();
    static constexpr int kFrames = 11;
    static constexpr int kSize = 64;

private:
    void advanceFrame();
    void spin(int n);
    void centreOnOwner();
    // Frame n drawn for a screen of the given device pixel ratio.
    static QPixmap frameAt(int n, qreal dpr);

    QPointer<QWidget> owner_;
    // The window is a child of the owner, so the window manager keeps it
    // with the owner's window, but the indicator deletes it.
    QPointer<QWidget> formAttesa_;
    QLabel* image_;
    QTimer* rotate_;
    int ico_ = 1;
};

}  // namespace dalv::ui
