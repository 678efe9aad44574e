#pragma once
// CShellManager: the shell services need nothing on Linux; creating one succeeds.

class CShellManager {
public:
    CShellManager() = default;
};
