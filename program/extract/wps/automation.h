// Late-bound automation client: objects reached by member name, with
// positional and named arguments, the way the WPS word processor is driven.
// Windows: COM IDispatch. Elsewhere: an installed office suite run headless
// serves the same members.
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace trawlet::automation {

class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Object;
using ObjectPtr = std::shared_ptr<Object>;
using Variant = std::variant<std::monostate, bool, int, std::u16string, ObjectPtr>;

struct NamedArg {
    std::u16string name;
    Variant value;
};

// Member names compare case-insensitively, as automation servers do.
class Object {
public:
    virtual ~Object() = default;
    virtual Variant get(const std::u16string& member) = 0;
    virtual void put(const std::u16string& member, const Variant& value) = 0;
    virtual Variant invoke(const std::u16string& member, const std::vector<Variant>& args,
                           const std::vector<NamedArg>& named = {}) = 0;
};

// Creates the automation object of a program identifier; throws AutomationError
// with the system's message when no server for it exists.
ObjectPtr CreateOleObject(const std::u16string& progId);

// Tests replace the server; an empty function restores the real one.
using Factory = std::function<ObjectPtr(const std::u16string& progId)>;
void setFactory(Factory factory);

bool sameMember(const std::u16string& a, const std::u16string& b);
std::u16string asString(const Variant& v);  // text of a value; objects and empty give ""
ObjectPtr asObject(const Variant& v);       // throws AutomationError when not an object

// Where the non-Windows server finds the office suite and how long one
// document may take. An empty program means: "soffice", then "libreoffice", on PATH.
struct OfficeSettings {
    std::u16string program;
    int timeoutSeconds = 120;
};
void setOfficeSettings(const OfficeSettings& settings);
OfficeSettings officeSettings();

}  // namespace trawlet::automation
