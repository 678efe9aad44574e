#pragma once
// The visual manager: Qt's style draws the controls; choosing a manager only records its name.

#include <string>

class CMFCVisualManagerWindows {
public:
    static constexpr const char* CLASS_NAME = "CMFCVisualManagerWindows";
};

class CMFCVisualManager {
public:
    template <class Manager> static void SetDefaultManager() {
        SetDefaultManagerName(Manager::CLASS_NAME);
    }
    static void SetDefaultManagerName(const std::string& name);
    static const std::string& GetDefaultManagerName();
};
