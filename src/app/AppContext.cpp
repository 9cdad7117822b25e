#include "app/AppContext.h"

#include <QCoreApplication>
#include <thread>

#include "threading/StopToken.h"

namespace vondrel {

AppContext::AppContext() {
    launcher_.emplace();
    pool_.emplace();
    sysTools_.emplace();
    listLock_.emplace();
    slotTable_.emplace();
    mdiHost_.emplace();
    monitorSelection_.emplace();
    deviceList_.emplace(*listLock_);
    // A delay on the UI thread keeps the windows alive instead of freezing them.
    SystemTools::setMessagePump([] { QCoreApplication::processEvents(); },
                                std::this_thread::get_id());
}

AppContext::~AppContext() {
    // Without a confirmed stop the objects may still be in use: leave them to the process end.
    if (launcher_ && launcher_->liveThreads() == 0)
        release();
}

bool AppContext::stopWork(std::chrono::milliseconds grace) {
    StopToken::global().request();
    return launcher_ ? launcher_->waitForAll(grace) : true;
}

void AppContext::release() {
    if (!launcher_)
        return;
    SystemTools::setMessagePump({}, std::this_thread::get_id());
    deviceList_.reset();
    launcher_.reset();
    releaseLog_.push_back("launcher");
    pool_.reset();
    releaseLog_.push_back("pool");
    sysTools_.reset();
    releaseLog_.push_back("sysTools");
    listLock_.reset();
    releaseLog_.push_back("listLock");
    mdiHost_.reset();
    releaseLog_.push_back("mdiHost");
    slotTable_.reset();
    monitorSelection_.reset();
}

}  // namespace vondrel
