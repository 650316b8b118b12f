// Work that may wait (the network above all) runs off the UI thread; its result comes back to the
// thread of the object that asked, as a queued call. When that object is gone by then, the result
// is dropped, so a window closed while a request is out never sees the late answer.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

namespace kestrova::ui {

// The threads that wait for the network: many may wait at once (a request may take up to a minute),
// so they are not the global pool, which has one thread per core.
QThreadPool& networkPool();

// Runs work() on the network pool and then done(result) on context's thread, unless context was
// destroyed meanwhile. work must not touch widgets or anything context owns.
template <typename Work, typename Done> void runInBackground(QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    // The watcher is a child of context: destroying context destroys it, and with it the call back.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<Result>)
                             done();
                         else
                             done(watcher->future().takeResult());
                     });
    watcher->setFuture(QtConcurrent::run(&networkPool(), std::move(work)));
}

} // namespace kestrova::ui
