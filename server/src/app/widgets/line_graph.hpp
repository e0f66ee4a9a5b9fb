// A stroked line through the points of "M x y L x y …" path data in a view
// box, drawn stretched to the item with the stroke width kept.
//
// Painted rather than built as a shape: a shape's new path takes a second
// frame after the first, and the graph changes every second.
#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace torvi::app {

class LineGraph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE set_path NOTIFY path_changed)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
    Q_PROPERTY(qreal lineWidth READ line_width WRITE set_line_width NOTIFY line_width_changed)
    Q_PROPERTY(qreal viewWidth READ view_width WRITE set_view_width NOTIFY view_changed)
    Q_PROPERTY(qreal viewHeight READ view_height WRITE set_view_height NOTIFY view_changed)

public:
    explicit LineGraph(QQuickItem* parent = nullptr);

    QString path() const { return path_; }
    void set_path(const QString& p);
    QColor color() const { return color_; }
    void set_color(const QColor& c);
    qreal line_width() const { return line_width_; }
    void set_line_width(qreal w);
    qreal view_width() const { return view_width_; }
    void set_view_width(qreal w);
    qreal view_height() const { return view_height_; }
    void set_view_height(qreal h);

    void paint(QPainter* painter) override;

    // The points of absolute M/L data; parsing stops at anything else.
    static QVector<QPointF> points(const QString& path);

signals:
    void path_changed();
    void color_changed();
    void line_width_changed();
    void view_changed();

private:
    template <class T>
    void assign(T& field, const T& value, void (LineGraph::*changed)());

    QString path_;
    QVector<QPointF> points_;
    QColor color_{QStringLiteral("#22D3EE")};
    qreal line_width_ = 2;
    qreal view_width_ = 120;
    qreal view_height_ = 40;
};

}  // namespace torvi::app
