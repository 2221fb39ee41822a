#include "ui/icons.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <array>
#include <span>
#include <utility>

namespace dalv::ui {
using namespace dalv::configdb;

namespace {

// The colours of one picture: outlines, soft fills, the amethyst accent and
// the paper of documents and labels.
struct Ink {
    QColor line;
    QColor fill;
    QColor accent;
    QColor paper;
};

// The normal ink is the one the files are drawn in.
Ink inkFor(QIcon::Mode mode) {
    switch (mode) {
        case QIcon::Disabled:
            return {QColor(0xA3, 0x99, 0xAE), QColor(0xEE, 0xEA, 0xF2), QColor(0xBF, 0xB6, 0xC9),
                    QColor(0xF8, 0xF6, 0xFA)};
        // Drawn on the purple selection: light lines, see-through fills.
        case QIcon::Selected:
            return {Qt::white, QColor(255, 255, 255, 70), QColor(0xE8, 0xDA, 0xF7), QColor(255, 255, 255, 110)};
        case QIcon::Normal:
        case QIcon::Active: break;
    }
    return {QColor(0x55, 0x2B, 0x87), QColor(0xE6, 0xDA, 0xF4), QColor(0x8B, 0x57, 0xC7), Qt::white};
}

// The picture in the ink of `mode`: each fill="#rrggbb" and stroke="#rrggbb"
// of a normal colour becomes the mode's, with an opacity where it is
// see-through. Other colours stay as they are.
QByteArray inked(const QByteArray& svg, QIcon::Mode mode) {
    if (mode == QIcon::Normal || mode == QIcon::Active) return svg;
    const Ink normal = inkFor(QIcon::Normal);
    const Ink ink = inkFor(mode);
    const std::array<std::pair<QColor, QColor>, 4> swaps = {
        {{normal.line, ink.line}, {normal.fill, ink.fill}, {normal.accent, ink.accent}, {normal.paper, ink.paper}}};
    static const QRegularExpression kPaint(QStringLiteral(R"re((fill|stroke)="(#[0-9A-Fa-f]{6})")re"));
    const QString text = QString::fromUtf8(svg);
    QString out;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : kPaint.globalMatch(text)) {
        out += QStringView(text).sliced(done, m.capturedStart() - done);
        done = m.capturedEnd();
        QColor colour(m.captured(2));
        for (const auto& [from, to] : swaps) {
            if (from == colour) {
                colour = to;
                break;
            }
        }
        out += QStringLiteral(R"(%1="%2")").arg(m.captured(1), colour.name());
        if (colour.alpha() < 255) out += QStringLiteral(R"( %1-opacity="%2")").arg(m.captured(1)).arg(colour.alphaF());
    }
    out += QStringView(text).sliced(done);
    return out.toUtf8();
}

// One of our pictures: an SVG file of the resource, drawn square in the
// middle of the place it is given.
class PictureIconEngine final : public QIconEngine {
public:
    explicit PictureIconEngine(QString file) : file_(std::move(file)) {
        QFile f(file_);
        if (f.open(QIODevice::ReadOnly)) svg_ = f.readAll();
        valid_ = QSvgRenderer(svg_).isValid();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
        QSvgRenderer renderer(inked(svg_, mode));
        renderer.render(
            painter, QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QString cacheKey =
            QStringLiteral("dalv54/picture/%1/%2x%3/%4").arg(file_).arg(size.width()).arg(size.height()).arg(int(mode));
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm)) return pm;
        pm = QPixmap(size);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }

    // A picture that is missing or does not parse makes a null icon.
    bool isNull() override { return !valid_; }
    QIconEngine* clone() const override { return new PictureIconEngine(file_); }
    QString key() const override { return QStringLiteral("dalv54-picture"); }

private:
    QString file_;
    QByteArray svg_;
    bool valid_ = false;
};

// A theme icon shown at a size the theme only draws larger: many themes have
// 24 and 48 but not 32, and the 24 would be handed out for a 32 place.
class FittedIconEngine final : public QIconEngine {
public:
    explicit FittedIconEngine(QIcon source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm = source_.pixmap(size, 1.0, mode, state);
        if (pm.width() < size.width() && pm.height() < size.height()) {
            pm = source_.pixmap(size * 2, 1.0, mode, state).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }
    QString iconName() override { return source_.name(); }
    QIconEngine* clone() const override { return new FittedIconEngine(source_); }
    QString key() const override { return QStringLiteral("dalv54-fitted"); }

private:
    QIcon source_;
};

// One picture: the freedesktop names to try in order, and our own picture (a
// file in ui/icons/) when the icon theme has none of them at the size
// needed.
template <class Kind>
struct Picture {
    Kind kind;
    std::array<const char*, 3> names;
    const char* file;
};

const Picture<ToolBarPicture> kToolBar[] = {
    {ToolBarPicture::New, {"document-new"}, "new"},
    {ToolBarPicture::Open, {"document-open"}, "open"},
    {ToolBarPicture::Save, {"document-save"}, "save"},
    {ToolBarPicture::SaveAs, {"document-save-as"}, "save-as"},
    {ToolBarPicture::Delete, {"edit-delete"}, "delete"},
    {ToolBarPicture::Connected, {"network-connect", "network-wired"}, "connected"},
    {ToolBarPicture::WriteAll, {"document-send", "go-top"}, "write-all"},
    {ToolBarPicture::ReadAll, {"document-import", "go-bottom"}, "read-all"},
    {ToolBarPicture::Read, {"go-down"}, "read"},
    {ToolBarPicture::Write, {"go-up"}, "write"},
    {ToolBarPicture::Exit, {"application-exit"}, "exit"},
    {ToolBarPicture::Disconnected,
     {"network-disconnect", "network-wired-disconnected", "network-offline"},
     "disconnected"},
    {ToolBarPicture::CloudResync, {"view-refresh"}, "cloud-resync"},
    {ToolBarPicture::Restart, {"system-reboot", "system-restart", "system-shutdown"}, "restart"},
};

const Picture<TreePicture> kTree[] = {
    {TreePicture::Board, {"computer"}, "board"},
    {TreePicture::System, {"preferences-system", "emblem-system"}, "gear"},
    {TreePicture::Network, {"network-wired"}, "network"},
    {TreePicture::Users, {"system-users"}, "users"},
    {TreePicture::User, {"user-identity", "user-info"}, "user"},
    {TreePicture::Inputs, {"input-dialpad"}, "inputs"},
    {TreePicture::Input, {"input-dialpad"}, "input"},
    {TreePicture::Outputs, {"audio-speakers"}, "outputs"},
    {TreePicture::Output, {"audio-speakers"}, "output"},
    {TreePicture::Cameras, {"camera-web", "camera-video"}, "cameras"},
    {TreePicture::Camera, {"camera-web", "camera-video"}, "camera"},
    {TreePicture::Receivers, {"network-server"}, "receiver"},
    {TreePicture::Receiver, {"network-transmit-receive"}, "channel"},
    {TreePicture::EventLines, {"text-x-generic"}, "event-lines"},
    {TreePicture::Configuration, {"document-properties"}, "section"},
};

QIcon ownPicture(const char* file) {
    return QIcon(new PictureIconEngine(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file))));
}

template <class Kind>
QIcon lookup(std::span<const Picture<Kind>> table, Kind kind, int px) {
    for (const Picture<Kind>& pic : table) {
        if (pic.kind != kind) continue;
        for (const char* name : pic.names) {
            if (!name) break;
            const QIcon themed = QIcon::fromTheme(QLatin1String(name));
            if (themed.isNull()) continue;
            if (themed.actualSize(QSize(px, px)).width() >= px) return themed;
            if (themed.actualSize(QSize(2 * px, 2 * px)).width() >= px) return QIcon(new FittedIconEngine(themed));
            // Only drawn smaller than its place: it would look lost next to
            // the others, so try the next name or our own picture.
        }
        return ownPicture(pic.file);
    }
    return ownPicture("neutral");
}

}  // namespace

QIcon toolBarImage(ToolBarPicture picture) { return lookup<ToolBarPicture>(kToolBar, picture, 48); }

QIcon treeImage(TreePicture picture) { return lookup<TreePicture>(kTree, picture, 32); }

}  // namespace dalv::ui
