/*
 * Makes each new unit the data module's current one, restoring the previous afterwards.
 */
#include "data/UnitOfWork.h"

#include "data/TDM.h"

UnitOfWork::UnitOfWork(TDM& dm) : dm_(dm), previous_(dm.work_), transaction_(dm.BD) {
    dm_.work_ = this;
}

UnitOfWork::~UnitOfWork() {
    dm_.work_ = previous_;
}
