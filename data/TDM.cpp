#include "data/TDM.h"

TDM::TDM() = default;
TDM::~TDM() = default;
