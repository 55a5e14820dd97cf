/*
 * Holds the platform-independent part of the automation client: choosing who creates an object,
 * and reading values and member names. CreateOleObject asks the installed factory first and falls
 * back to createNativeObject, which each platform defines. The factory is shared by all threads
 * and is touched only under factoryLock.
 */
#include <mutex>

#include "extract/wps/automation.h"

namespace trawlet::automation {

namespace {
std::mutex& factoryLock() {
    static std::mutex m;
    return m;
}
Factory& currentFactory() {
    static Factory f;
    return f;
}
}  // namespace

ObjectPtr createNativeObject(const std::u16string& progId);  // per platform

void setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(factoryLock());
    currentFactory() = std::move(factory);
}

ObjectPtr CreateOleObject(const std::u16string& progId) {
    Factory f;
    {
        // Only the copy is made under the lock. The factory runs after release, so it may call
        // setFactory itself and a slow server start blocks nobody.
        std::lock_guard<std::mutex> lock(factoryLock());
        f = currentFactory();
    }
    return f ? f(progId) : createNativeObject(progId);
}

// Folds only ASCII A-Z, independent of locale; other characters must match exactly.
bool sameMember(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::u16string asString(const Variant& v) {
    if (const auto* s = std::get_if<std::u16string>(&v)) return *s;
    if (const auto* i = std::get_if<int>(&v)) {
        std::string n = std::to_string(*i);
        return std::u16string(n.begin(), n.end());
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b ? u"True" : u"False";
    return {};
}

ObjectPtr asObject(const Variant& v) {
    if (const auto* o = std::get_if<ObjectPtr>(&v); o && *o) return *o;
    throw AutomationError("the member did not return an object");
}

}  // namespace trawlet::automation
