// The busy indicator: a spinning disc, 64 x 64, over the centre of its owner
// while a whole configuration is transferred. It is a child of the owner,
// raised above the owner's other widgets, with no background of its own: the
// disc is drawn on whatever the window shows there, so it looks the same with
// or without a compositing window manager.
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
    // `owner` (not null) carries the indicator and owns it.
    explicit BusyIndicator(QWidget* owner);
    ~BusyIndicator() override;

    // Shows the disc over the owner's centre and starts the animation.
    void start();
    // Hides the disc and stops the animation; harmless when not shown.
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

protected:
    // Keeps the disc centred while the owner is resized.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void advanceFrame();
    void spin(int n);
    void centreOnOwner();
    // Frame n drawn for a screen of the given device pixel ratio.
    static QPixmap frameAt(int n, qreal dpr);

    QPointer<QWidget> owner_;
    // The disc's widget is a child of the owner, but the indicator deletes it.
    QPointer<QWidget> formAttesa_;
    QLabel* image_;
    QTimer* rotate_;
    int ico_ = 1;
};

}  // namespace dalv::ui
