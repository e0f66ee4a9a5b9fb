#include "line_graph.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace torvi::app {

LineGraph::LineGraph(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(128, 40);
}

void LineGraph::set_path(const QString& p) {
    if (p == path_) return;
    path_ = p;
    points_ = points(p);
    emit path_changed();
    update();
}

// Every look property: a change is drawn on the next frame.
template <class T>
void LineGraph::assign(T& field, const T& value, void (LineGraph::*changed)()) {
    if (field == value) return;
    field = value;
    emit(this->*changed)();
    update();
}

void LineGraph::set_color(const QColor& c) { assign(color_, c, &LineGraph::color_changed); }
void LineGraph::set_line_width(qreal w) { assign(line_width_, w, &LineGraph::line_width_changed); }
void LineGraph::set_view_width(qreal w) { assign(view_width_, w, &LineGraph::view_changed); }
void LineGraph::set_view_height(qreal h) { assign(view_height_, h, &LineGraph::view_changed); }

QVector<QPointF> LineGraph::points(const QString& path) {
    QVector<QPointF> out;
    const QStringView d(path);
    qsizetype i = 0;
    const auto skip = [&] {
        while (i < d.size() && (d[i].isSpace() || d[i] == u',')) ++i;
    };
    const auto number = [&](double& v) {
        skip();
        const qsizetype from = i;
        while (i < d.size() && (d[i].isDigit() || d[i] == u'.' || d[i] == u'-' || d[i] == u'+' || d[i] == u'e' ||
                                d[i] == u'E'))
            ++i;
        bool ok = false;
        v = d.sliced(from, i - from).toDouble(&ok);
        return ok;
    };
    bool started = false;
    for (;;) {
        skip();
        if (i >= d.size()) break;
        if (d[i] == u'M') {
            if (started) break;  // one line only
            started = true;
            ++i;
        } else if (d[i] == u'L') {
            if (!started) break;
            ++i;
        } else if (!started || !(d[i].isDigit() || d[i] == u'-' || d[i] == u'+' || d[i] == u'.')) {
            break;
        }
        double x = 0, y = 0;
        if (!number(x) || !number(y)) break;
        out.push_back({x, y});
    }
    return out;
}

void LineGraph::paint(QPainter* painter) {
    if (points_.size() < 2 || view_width_ <= 0 || view_height_ <= 0) return;
    const qreal sx = width() / view_width_, sy = height() / view_height_;
    QPainterPath line;
    line.moveTo(points_[0].x() * sx, points_[0].y() * sy);
    for (qsizetype i = 1; i < points_.size(); ++i) line.lineTo(points_[i].x() * sx, points_[i].y() * sy);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color_, line_width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->strokePath(line, pen);
}

}  // namespace torvi::app
