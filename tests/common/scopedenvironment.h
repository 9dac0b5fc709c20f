#pragma once

// Environment variables set for one scope of a test (and for the programs it
// starts meanwhile), then put back as they were.

#include <QByteArray>
#include <QPair>
#include <QVector>
#include <QtGlobal>

// Sets each variable (a null value unsets it) until the scope ends.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const QVector<QPair<const char *, QByteArray>> &variables)
    {
        for (const auto &variable : variables) {
            m_saved.append({variable.first, qEnvironmentVariableIsSet(variable.first),
                            qgetenv(variable.first)});
            set(variable.first, !variable.second.isNull(), variable.second);
        }
    }
    ScopedEnvironment(const char *name, const QByteArray &value)
        : ScopedEnvironment(QVector<QPair<const char *, QByteArray>> {{name, value}})
    { }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (const Saved &saved : qAsConst(m_saved))
            set(saved.name, saved.wasSet, saved.value);
    }

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    static void set(const char *name, bool present, const QByteArray &value)
    {
        if (present)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QVector<Saved> m_saved;
};
