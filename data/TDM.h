#pragma once

/// The session's data module: its database connection and datasets.
class TDM {
public:
    TDM();
    ~TDM();
};
