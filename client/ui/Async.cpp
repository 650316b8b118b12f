#include "Async.h"

namespace kestrova::ui {

QThreadPool& networkPool()
{
    // Never destroyed: a pool's destructor waits for its threads, and a request abandoned by a closed
    // window may still wait for its answer when the program ends.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(32);
        return created;
    }();
    return *pool;
}

} // namespace kestrova::ui
