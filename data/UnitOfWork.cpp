#include "data/UnitOfWork.h"

#include "data/TDM.h"
#include "data/TUserSession.h"

UnitOfWork::UnitOfWork() : UnitOfWork(CurrentDM()) {}

UnitOfWork::UnitOfWork(TDM& dm) : transaction_(dm.BD) {}
