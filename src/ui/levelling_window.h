#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// What the levelling window shows: plain figures the program works out with the rules.
struct LevellingView {
    QString character; // the character's name
    std::optional<qint64> level; // its level now
    struct Day {
        QDate day;
        std::optional<qint64> gained; // nothing where a day's data is missing
        bool today = false; // today so far
    };
    std::vector<Day> days; // the span shown, oldest first, today last
    std::optional<double> dailyAverage; // over the past days with data
    int averagedDays = 0;
    std::optional<QDate> nextLevelDay; // the next level at the daily average
    QDate today;
};

// "레벨업 기록": a chart of the experience gained each day over the last 7 or 30 days, the
// daily average, the day the next level (and a level the player types) falls on at that
// average, a progress bar while past days are fetched, and what it costs in API calls. A
// view over LevellingView: it computes nothing and asks nothing itself; the program answers
// its signals with a new view.
class LevellingWindow : public QWidget {
    Q_OBJECT

public:
    explicit LevellingWindow(QWidget *parent = nullptr);

    void setView(const LevellingView &view);
    // The day a typed target level falls on (nothing: not known at the pace so far).
    void setTargetDay(qint64 level, std::optional<QDate> day);
    // The fetch of past days: `done` of `total`; the bar goes once done reaches total.
    void setFetching(int done, int total);
    void setCost(int mostCalls, qint64 callsToday);
    // A line on why the history could not be completed; empty for none.
    void setProblem(const QString &problem);

    int span() const { return span_; }
    QChart *chart() const { return chart_; }
    QPushButton *spanButton(int days) const;
    QSpinBox *targetField() const { return target_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *averageLabel() const { return average_; }
    QLabel *nextLevelLabel() const { return nextLevel_; }
    QLabel *targetLabel() const { return targetDay_; }
    QLabel *costLabel() const { return cost_; }
    QLabel *problemLabel() const { return problem_; }

signals:
    void spanChosen(int days);
    void targetLevelChanged(qint64 level);

private:
    void chooseSpan(int days);
    void drawChart(const LevellingView &view);

    int span_ = 7;
    QLabel *heading_ = nullptr;
    QPushButton *week_ = nullptr;
    QPushButton *month_ = nullptr;
    QChart *chart_ = nullptr;
    QChartView *chartView_ = nullptr;
    QLabel *average_ = nullptr;
    QLabel *nextLevel_ = nullptr;
    QSpinBox *target_ = nullptr;
    QLabel *targetDay_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *cost_ = nullptr;
    QLabel *problem_ = nullptr;
    QDate today_;
};
