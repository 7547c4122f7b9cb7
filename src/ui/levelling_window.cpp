/*
 * Builds the levelling window and redraws it from the figures it is handed. The constructor
 * creates the widgets once and wires the span buttons and the target field to the signals; setView
 * then fills the labels, keeps the target above the current level and has drawChart rebuild the
 * series and axes. setView also stores the day that setTargetDay counts from, so it has to come
 * first. setFetching, setCost and setProblem touch only their own widgets and can be called apart
 * from a view.
 */
#include "ui/levelling_window.h"

#include "rules/levels.h"
#include "ui/levelling_texts.h"
#include "ui/texts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

// The unit a chart's figures are written in: the largest of 조, 억 and 만 its highest bar
// reaches.
struct AxisUnit {
    double size = 1;
    QString name;
};
AxisUnit unitFor(double highest)
{
    if (highest >= 1e12)
        return {1e12, QStringLiteral("조")};
    if (highest >= 1e8)
        return {1e8, QStringLiteral("억")};
    if (highest >= 1e4)
        return {1e4, QStringLiteral("만")};
    return {1, QStringLiteral("경험치")};
}

const QColor barColour(0xC9, 0xA6, 0x66); // the card's gold
const QColor todayColour(0xE6, 0xD3, 0xAE); // the same, paler: a day not over yet
const QColor averageColour(0x9A, 0xA3, 0xAD); // the card's muted grey

} // namespace

LevellingWindow::LevellingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , heading_(new QLabel(this))
    , week_(new QPushButton(Texts::spanTitle(7), this))
    , month_(new QPushButton(Texts::spanTitle(30), this))
    , chart_(new QChart)
    , chartView_(new QChartView(chart_, this))
    , average_(new QLabel(this))
    , nextLevel_(new QLabel(this))
    , target_(new QSpinBox(this))
    , targetDay_(new QLabel(this))
    , progress_(new QProgressBar(this))
    , cost_(new QLabel(this))
    , problem_(new QLabel(this))
{
    setWindowTitle(Texts::levellingTitle() + QStringLiteral(" — ") + Texts::programName());
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading_->setFont(headingFont);

    auto *spans = new QButtonGroup(this);
    for (QPushButton *button : {week_, month_}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        spans->addButton(button);
    }
    // Matches the initial span_ of 7. setChecked does not emit clicked, so no spanChosen goes out
    // during construction.
    week_->setChecked(true);
    connect(week_, &QPushButton::clicked, this, [this] { chooseSpan(7); });
    connect(month_, &QPushButton::clicked, this, [this] { chooseSpan(30); });

    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumSize(560, 280);

    // Set before the connection below: lifting the field's initial 0 to 2 changes its value, which
    // would otherwise emit targetLevelChanged from the constructor.
    target_->setRange(2, 300);
    target_->setPrefix(QStringLiteral("Lv."));
    connect(target_, &QSpinBox::valueChanged, this, [this](int level) { emit targetLevelChanged(level); });

    progress_->setTextVisible(true);
    progress_->hide();
    for (QLabel *label : {cost_, problem_})
        label->setWordWrap(true);
    problem_->hide();
    auto *credit = new QLabel(Texts::apiCredit(), this);
    QPalette quiet = credit->palette();
    quiet.setColor(QPalette::WindowText, averageColour);
    credit->setPalette(quiet);
    cost_->setPalette(quiet);

    auto *top = new QHBoxLayout;
    top->addWidget(heading_, 1);
    top->addWidget(week_);
    top->addWidget(month_);
    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(Texts::targetLevelTitle(), this));
    targetRow->addWidget(target_);
    targetRow->addWidget(targetDay_, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chartView_, 1);
    layout->addWidget(average_);
    layout->addWidget(nextLevel_);
    layout->addLayout(targetRow);
    layout->addWidget(progress_);
    layout->addWidget(problem_);
    layout->addWidget(cost_);
    layout->addWidget(credit);
}

QPushButton *LevellingWindow::spanButton(int days) const
{
    return days == 30 ? month_ : days == 7 ? week_ : nullptr;
}

void LevellingWindow::chooseSpan(int days)
{
    // Stored before the signal, so a slot that reads span() gets the new value. The chart stays as
    // it is until setView is called.
    span_ = days;
    week_->setChecked(days == 7);
    month_->setChecked(days == 30);
    emit spanChosen(days);
}

void LevellingWindow::setView(const LevellingView &view)
{
    today_ = view.today;
    heading_->setText(view.level ? QStringLiteral("%1 · Lv.%2").arg(view.character).arg(*view.level) : view.character);
    average_->setText(Texts::dailyAverage(view.dailyAverage, view.averagedDays));
    if (view.level && *view.level < rules::topLevel) {
        nextLevel_->setText(Texts::levelDay(*view.level + 1, view.nextLevelDay, view.today));
        // A target the character has reached moves five levels ahead, capped at the top level: at
        // level 283 a target of 283 becomes 288. The blocker keeps targetLevelChanged from firing
        // for a change the player did not make.
        if (target_->value() <= *view.level) {
            const QSignalBlocker quiet(target_);
            target_->setValue(int(std::min<qint64>(rules::topLevel, *view.level + 5)));
        }
        // Raised only once the value lies above it; otherwise the field would move the value
        // itself, outside the blocker, and emit the signal.
        target_->setMinimum(int(*view.level + 1));
    } else {
        nextLevel_->clear();
    }
    target_->setEnabled(view.level && *view.level < rules::topLevel);
    drawChart(view);
}

void LevellingWindow::setTargetDay(qint64 level, std::optional<QDate> day)
{
    targetDay_->setText(Texts::levelDay(level, day, today_));
}

void LevellingWindow::setFetching(int done, int total)
{
    // QProgressBar shows a range of 0 to 0 as a busy indicator, so the maximum is at least 1 even
    // when total is 0.
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(done);
    progress_->setFormat(Texts::historyFetching(done, total));
    progress_->setVisible(done < total);
}

void LevellingWindow::setCost(int mostCalls, qint64 callsToday)
{
    cost_->setText(Texts::historyCost(mostCalls, callsToday));
}

void LevellingWindow::setProblem(const QString &problem)
{
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

void LevellingWindow::drawChart(const LevellingView &view)
{
    // The chart deletes the series it removes but hands a removed axis back to its caller.
    chart_->removeAllSeries();
    // axes() returns a list of its own, so removing axes inside the loop does not disturb the
    // iteration.
    for (QAbstractAxis *axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }

    // The average counts towards the height too, so its dashed line stays within the axis even
    // where it exceeds the bars.
    double highest = view.dailyAverage.value_or(0);
    for (const LevellingView::Day &day : view.days)
        highest = std::max(highest, double(day.gained.value_or(0)));
    const AxisUnit unit = unitFor(highest);

    auto *bars = new QBarSet(Texts::experienceAxis(unit.name));
    bars->setColor(barColour);
    bars->setBorderColor(barColour);
    bars->setSelectedColor(todayColour);
    QStringList labels;
    const bool month = view.days.size() > 7;
    for (std::size_t i = 0; i < view.days.size(); ++i) {
        const LevellingView::Day &day = view.days[i];
        // A day without data still gets a bar, of height zero, which keeps bar index i in step
        // with view.days for selectBar.
        bars->append(double(day.gained.value_or(0)) / unit.size);
        if (day.today)
            bars->selectBar(int(i));
        if (day.today)
            labels << Texts::todayLabel();
        else
            labels << (month ? QString::number(day.day.day())
                             : QStringLiteral("%1/%2").arg(day.day.month()).arg(day.day.day()));
    }
    auto *series = new QBarSeries;
    series->append(bars);
    series->setBarWidth(0.7);
    chart_->addSeries(series);

    auto *days = new QBarCategoryAxis;
    days->append(labels);
    auto *amounts = new QValueAxis;
    amounts->setTitleText(Texts::experienceAxis(unit.name));
    // Leaves a tenth of headroom: 2.5e12 in 조 gives 2.5 * 1.1 = 2.75, which applyNiceNumbers then
    // rounds outwards. With nothing gained the top is 1, as a range of 0 to 0 would have no
    // height.
    amounts->setRange(0, highest > 0 ? highest / unit.size * 1.1 : 1);
    amounts->applyNiceNumbers();
    amounts->setLabelFormat(QStringLiteral("%.3g"));
    // The chart draws its texts in the window's font (the program's Pretendard), which
    // holds the Hangul its theme's default may lack.
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.85);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(days), static_cast<QAbstractAxis *>(amounts)}) {
        axis->setLabelsFont(small);
        axis->setTitleFont(small);
    }
    // attachAxis needs the series and the axis to be in the chart already, so both are added
    // first.
    chart_->addAxis(days, Qt::AlignBottom);
    chart_->addAxis(amounts, Qt::AlignLeft);
    series->attachAxis(days);
    series->attachAxis(amounts);

    // The daily average as a dashed line across the bars.
    if (view.dailyAverage && !view.days.empty()) {
        auto *average = new QLineSeries;
        const double at = *view.dailyAverage / unit.size;
        // Bar i is centred on x = i and its category reaches half a step to each side, so for
        // seven days the line runs from -0.5 to 6.5, edge to edge.
        average->append(-0.5, at);
        average->append(double(view.days.size()) - 0.5, at);
        QPen pen(averageColour);
        pen.setStyle(Qt::DashLine);
        pen.setWidthF(1.5);
        average->setPen(pen);
        chart_->addSeries(average);
        // This hidden axis gives the line its horizontal scale over the same range; the vertical
        // axis is shared with the bars, so their heights compare directly.
        auto *across = new QValueAxis;
        across->setRange(-0.5, double(view.days.size()) - 0.5);
        across->setVisible(false);
        chart_->addAxis(across, Qt::AlignTop);
        average->attachAxis(across);
        average->attachAxis(amounts);
    }
}
