#include "ui/myspinsplash.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimer>
#include <QWidget>
#include <QtMath>

namespace dalv::ui {
using namespace dalv::configdb;

namespace {

// The disc: eleven wedges, one per frame, so that moving the shading by one
// wedge per frame brings frame 11 back to frame 1 without a jump.
constexpr qreal kOuterRadius = 30.5;
constexpr qreal kHubRadius = 7.5;
constexpr qreal kGapWidth = 2.0;
constexpr int kLeadShade = 64;    // the wedge the shading has just reached
constexpr int kTrailShade = 214;  // the wedge it reached longest ago

int wrapFrame(int n) {
    return ((n - 1) % BusyIndicator::kFrames + BusyIndicator::kFrames) % BusyIndicator::kFrames + 1;
}

QPixmap drawFrame(int n, qreal dpr) {
    constexpr int kFrames = BusyIndicator::kFrames;
    const qreal size = BusyIndicator::kSize;
    QPixmap pm(qCeil(size * dpr), qCeil(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);

    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size / 2, size / 2);
    const QRectF disc(centre.x() - kOuterRadius, centre.y() - kOuterRadius, 2 * kOuterRadius, 2 * kOuterRadius);
    const qreal step = 360.0 / kFrames;

    // Wedge 0 starts at twelve o'clock; the wedges run clockwise, and so does
    // the lead shade from one frame to the next.
    const int lead = n - 1;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kFrames; ++i) {
        const int behind = (lead - i + kFrames) % kFrames;
        const int shade = kLeadShade + behind * (kTrailShade - kLeadShade) / (kFrames - 1);
        QPainterPath wedge(centre);
        wedge.arcTo(disc, 90.0 - i * step, -step);
        wedge.closeSubpath();
        p.fillPath(wedge, QColor(shade, shade, shade));
    }

    // Cut the disc apart along the wedge edges and open the hub.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, kGapWidth, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < kFrames; ++i) {
        const qreal a = qDegreesToRadians(90.0 - i * step);
        const QPointF rim(centre.x() + (kOuterRadius + 1) * qCos(a), centre.y() - (kOuterRadius + 1) * qSin(a));
        p.drawLine(centre, rim);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, kHubRadius, kHubRadius);
    return pm;
}

}  // namespace

BusyIndicator::BusyIndicator(QWidget* owner)
    : QObject(owner),
      owner_(owner),
      formAttesa_(new QWidget(owner)),
      image_(new QLabel(formAttesa_)),
      rotate_(new QTimer(this)) {
    formAttesa_->setObjectName(QStringLiteral("FormAttesa"));
    formAttesa_->setFixedSize(kSize, kSize);
    // No background of its own: the frames are transparent around the disc,
    // so the window's own pixels show there, and the disc's antialiased edge
    // is blended onto them.
    formAttesa_->setAutoFillBackground(false);
    formAttesa_->hide();
    owner->installEventFilter(this);

    image_->setObjectName(QStringLiteral("Image"));
    image_->setGeometry(0, 0, kSize, kSize);
    image_->setAlignment(Qt::AlignCenter);

    rotate_->setObjectName(QStringLiteral("Rotate"));
    rotate_->setInterval(kFrameMs);
    connect(rotate_, &QTimer::timeout, this, &BusyIndicator::advanceFrame);
}

BusyIndicator::~BusyIndicator() {
    rotate_->stop();
    delete formAttesa_.data();
}

void BusyIndicator::start() {
    rotate_->start();
    centreOnOwner();
    // Above whatever the owner has shown since (the tree, the grid, panels).
    formAttesa_->raise();
    formAttesa_->show();
    formAttesa_->repaint();
}

void BusyIndicator::stop() {
    formAttesa_->hide();
    rotate_->stop();
}

int BusyIndicator::ico() const { return ico_; }

bool BusyIndicator::isRunning() const { return rotate_->isActive(); }

QWidget* BusyIndicator::waitingWidget() const { return formAttesa_; }

QPixmap BusyIndicator::frame(int n) { return frameAt(n, qApp->devicePixelRatio()); }

void BusyIndicator::advanceFrame() {
    spin(ico_);
    ico_ = ico_ >= kFrames ? 1 : ico_ + 1;
}

void BusyIndicator::spin(int n) {
    image_->setPixmap(frameAt(n, formAttesa_->devicePixelRatioF()));
    image_->repaint();
}

void BusyIndicator::centreOnOwner() {
    if (!owner_) return;
    QRect place(0, 0, kSize, kSize);
    place.moveCenter(owner_->rect().center());
    formAttesa_->move(place.topLeft());
}

bool BusyIndicator::eventFilter(QObject* watched, QEvent* e) {
    if (watched == owner_ && e->type() == QEvent::Resize) centreOnOwner();
    return QObject::eventFilter(watched, e);
}

QPixmap BusyIndicator::frameAt(int n, qreal dpr) {
    n = wrapFrame(n);
    const QString key = QStringLiteral("dalv54/spin/%1@%2").arg(n).arg(dpr);
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = drawFrame(n, dpr);
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

}  // namespace dalv::ui
