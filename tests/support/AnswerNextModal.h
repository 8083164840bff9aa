// Answers the next modal window of a kind that opens while this object
// lives, such as the file dialog a click opens: create it, then click.
#pragma once
#include <QApplication>
#include <QTimer>
#include <functional>

template <typename Window>
class TAnswerNextModal {
public:
    explicit TAnswerNextModal(std::function<void(Window&)> answer) : answer(std::move(answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* w = qobject_cast<Window*>(QApplication::activeModalWidget())) {
                timer.stop();
                this->answer(*w);
            }
        });
        timer.start(5);
    }
    bool Answered() const { return !timer.isActive(); }

private:
    std::function<void(Window&)> answer;
    QTimer timer;
};
