/*
 * Keeps the name in a function-local static, built on first use and empty until one is set.
 */
#include "platform/ui/VisualManager.h"

namespace {
std::string& DefaultManagerName() {
    static std::string name;
    return name;
}
} // namespace

void CMFCVisualManager::SetDefaultManagerName(const std::string& name) {
    DefaultManagerName() = name;
}

const std::string& CMFCVisualManager::GetDefaultManagerName() {
    return DefaultManagerName();
}
