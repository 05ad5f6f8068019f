#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>
#include <memory>

class AppController;

// The application's main window in this process, as the entry point builds it,
// with helpers to publish sources from other processes and to look at pixels.
class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();

    /// Loads the main window; false when it could not be created.
    bool load();
    QQuickWindow *window() const { return m_window; }
    AppController *app() const;
    /// The first item of that name in the visual tree, under `under` or the whole window.
    QQuickItem *item(const QString &objectName, QQuickItem *under = nullptr) const;
    /// The rectangle of an item in window pixels (device independent).
    QRect rectOf(QQuickItem *item) const;
    QImage grab() const;
    /// Pixels inside `area` of each of the six saturated colours of the bars
    /// (yellow, cyan, green, magenta, red, blue); `image` as grab() gives it.
    static std::array<int, 6> barHues(const QImage &image, const QRect &area);

    enum ToolOutput {
        DiscardOutput,
        KeepOutput
    };
    /// Starts a program of the build in another process; it is stopped with the fixture.
    /// Its standard error goes to the test's; its standard output is read from the
    /// returned process with KeepOutput.
    QProcess *startTool(const QString &program, const QStringList &arguments, ToolOutput output = DiscardOutput);

    /// Spins the event loop until `done` holds or `ms` passed.
    static bool waitFor(const std::function<bool()> &done, int ms);

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QList<QProcess *> m_tools;
};
