/*
 * Runs posted tasks on the thread of m_FuncQueue, in one of two ways. Without a loop function, run
 * pops tasks from that queue and executes them. With one, post fills m_ThreadTasks instead, and
 * run alternates between emptying it and calling the loop function until that returns false or the
 * worker is stopped. The choice is made by testing m_fLoopFunc on both sides, so it must be
 * settled before start.
 */
#include "core/JCWorkerThread.h"

#include "core/JCThreadLocals.h"

#include <cstdio>
#include <stdexcept>

namespace orva {

JCWorkerThread::JCWorkerThread(bool startNow) : JCEventEmitter(EVT_COUNT) {
    if (startNow) start();
}

JCWorkerThread::~JCWorkerThread() {
    // Overrides in derived classes are out of reach by now, so a class with its own stop has to
    // call it from its own destructor.
    if (m_bStopOnDestruction && !m_bStopped) JCWorkerThread::stop();
}

void JCWorkerThread::setName(const std::string& name) {
    m_sName = name;
    m_FuncQueue.setName(name);
}

void JCWorkerThread::setLoopFunc(std::function<bool()> loopFunc) {
    if (m_bStarted) {
        std::printf(
            "After the start of the thread,you can't set loopFunc again,Mainly afraid to call the first "
            "'post',than call 'setLoopFunc' Cause tasks to spread between m_ThreadTasks and m_FuncQueue\n");
        throw std::logic_error("JCWorkerThread::setLoopFunc after start");
    }
    m_fLoopFunc = std::move(loopFunc);
}

void JCWorkerThread::start() {
    m_bStopped = false;
    m_FuncQueue.start([this] {
        // Set for the length of the body, so that code inside a task can find the worker it runs
        // on.
        tls::setCurrentWorkerThread(this);
        threadMain();
        tls::setCurrentWorkerThread(nullptr);
    });
    m_bStarted = true;
}

void JCWorkerThread::stop() {
    // The exchange lets one caller through to the join; a second stop returns at once, possibly
    // before the first is done. The flag is also what ends the loop in run, so it has to be set
    // before the join.
    if (m_bStopped.exchange(true)) return;
    m_FuncQueue.stop();
    m_bStarted = false;
    // Tasks still queued belong to the run that ended (the JS thread's context, at a reload):
    // a restarted worker must not run them.
    m_FuncQueue.clearData();
    std::lock_guard lock(m_ThreadTasksMutex);
    m_ThreadTasks.clear();
}

void JCWorkerThread::post(Task task) {
    if (m_bStopped) return;
    if (m_fLoopFunc) {
        std::lock_guard lock(m_ThreadTasksMutex);
        m_ThreadTasks.push_back(std::move(task));
    } else {
        m_FuncQueue.pushData(std::move(task));
    }
}

void JCWorkerThread::runThreadTasks() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(m_ThreadTasksMutex);
        // Swapping under the lock and running outside it lets a task call post without deadlock;
        // what it posts waits for the next turn.
        tasks.swap(m_ThreadTasks);
    }
    for (auto& task : tasks)
        task();
}

void JCWorkerThread::run() {
    emit(std::make_shared<JCEventBase>(JCEventBase{EVT_THREAD_STARTED}));
    while (!m_bStopped) {
        if (m_fLoopFunc) {
            runThreadTasks();
            if (!m_fLoopFunc()) break;
        } else {
            Task task;
            // A failed pop just leads back to the stop test. An empty function is skipped, since
            // calling one throws std::bad_function_call.
            if (m_FuncQueue.popData(task) && task) task();
        }
    }
    emit(std::make_shared<JCEventBase>(JCEventBase{EVT_THREAD_EXITING}));
}

void JCWorkerThread::threadMain() {
    run();
}

} // namespace orva
