// The automation client on Windows: late-bound COM through IDispatch, with
// named arguments. The calling thread has entered COM (multithreaded apartment).
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "extract/wps/automation.h"
#include "platform/platform.h"

namespace trawlet::automation {

namespace {

// Picks the best text available: the server's own description when one came with the exception,
// then the system's message for the code, and at last the code in hex, so the result is never
// empty on that last path.
std::string hresultMessage(HRESULT hr, const EXCEPINFO* info = nullptr) {
    if (info && info->bstrDescription) {
        std::u16string d(reinterpret_cast<const char16_t*>(info->bstrDescription), SysStringLen(info->bstrDescription));
        return platform::toUtf8(d);
    }
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string out;
    if (n && buf) {
        // System messages end in a line break, which would split the error text built around them.
        // The buffer was allocated by FormatMessageW and has to go back through LocalFree.
        out = platform::toUtf8(std::u16string(reinterpret_cast<const char16_t*>(buf), n));
        while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
        LocalFree(buf);
    } else {
        char hex[32];
        wsprintfA(hex, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
        out = hex;
    }
    return out;
}

class DispatchObject;

void toVariant(const Variant& v, VARIANT& out);
Variant fromVariant(VARIANT& v);

// Wraps one COM object and owns exactly one reference to it, released in the destructor. Every
// member access goes through call, which turns a name into an id, packs the arguments and converts
// the result.
class DispatchObject : public Object {
public:
    explicit DispatchObject(IDispatch* d) : d_(d) {}  // takes the reference
    ~DispatchObject() override {
        if (d_) d_->Release();
    }
    IDispatch* dispatch() const { return d_; }

    Variant get(const std::u16string& member) override { return call(member, DISPATCH_PROPERTYGET, {}, {}); }
    void put(const std::u16string& member, const Variant& value) override {
        call(member, DISPATCH_PROPERTYPUT, {value}, {});
    }
    Variant invoke(const std::u16string& member, const std::vector<Variant>& args,
                   const std::vector<NamedArg>& named) override {
        // Both flags are passed because a late-bound caller cannot tell whether a name is a method
        // or a property with arguments; the server picks whichever it has.
        return call(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, named);
    }

private:
    // Resolves the names, invokes the member and returns its result as a Variant. Any failing
    // HRESULT becomes an AutomationError prefixed with the member name. For a property put the
    // result is the empty Variant.
    Variant call(const std::u16string& member, WORD flags, const std::vector<Variant>& args,
                 const std::vector<NamedArg>& named) {
        // Names: the member first, then the named arguments.
        std::vector<std::wstring> names;
        names.emplace_back(member.begin(), member.end());
        for (const NamedArg& a : named) names.emplace_back(a.name.begin(), a.name.end());
        std::vector<LPOLESTR> namePtrs;
        for (std::wstring& n : names) namePtrs.push_back(n.data());
        std::vector<DISPID> ids(names.size());
        // All names are resolved in one request because argument names only have meaning relative
        // to their member. ids[0] is the member and ids[i + 1] is named[i]. One unknown argument
        // name fails the whole call.
        HRESULT hr =
            d_->GetIDsOfNames(IID_NULL, namePtrs.data(), UINT(namePtrs.size()), LOCALE_USER_DEFAULT, ids.data());
        if (FAILED(hr)) throw AutomationError(platform::toUtf8(member) + ": " + hresultMessage(hr));

        // Arguments go in reverse: named ones first (in the order of their ids), then positional.
        const size_t total = named.size() + args.size();
        std::vector<VARIANT> vars(total);
        for (VARIANT& v : vars) VariantInit(&v);
        std::vector<DISPID> namedIds;
        for (size_t i = 0; i < named.size(); ++i) {
            toVariant(named[i].value, vars[i]);
            namedIds.push_back(ids[i + 1]);
        }
        // With two named and two positional arguments total is 4: the named ones fill vars[0] and
        // vars[1], args[0] goes to vars[3] and args[1] to vars[2]. namedIds must stay in step with
        // the front of vars.
        for (size_t i = 0; i < args.size(); ++i) toVariant(args[i], vars[total - 1 - i]);
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = total ? vars.data() : nullptr;
        params.cArgs = UINT(total);
        // COM requires the new value of a property put to be labelled as a named argument with the
        // id DISPID_PROPERTYPUT; put passes that value as its single positional argument.
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        } else {
            params.rgdispidNamedArgs = namedIds.empty() ? nullptr : namedIds.data();
            params.cNamedArgs = UINT(namedIds.size());
        }
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        UINT argErr = 0;
        hr = d_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                        flags == DISPATCH_PROPERTYPUT ? nullptr : &result, &info, &argErr);
        // Done before the result is checked, so the strings and references made by toVariant are
        // freed on failure as well.
        for (VARIANT& v : vars) VariantClear(&v);
        if (FAILED(hr)) {
            std::string msg =
                platform::toUtf8(member) + ": " + hresultMessage(hr, hr == DISP_E_EXCEPTION ? &info : nullptr);
            if (info.bstrSource) SysFreeString(info.bstrSource);
            if (info.bstrDescription) SysFreeString(info.bstrDescription);
            if (info.bstrHelpFile) SysFreeString(info.bstrHelpFile);
            throw AutomationError(msg);
        }
        // The conversion has to come before VariantClear: it copies strings and takes its own
        // reference on objects, so nothing in out depends on result afterwards.
        Variant out = fromVariant(result);
        VariantClear(&result);
        return out;
    }

    IDispatch* d_;
};

// Builds a VARIANT that owns what it holds, so the caller must VariantClear it. Strings are
// allocated by length, which keeps embedded zeros. The empty Variant and a null ObjectPtr both
// become VT_EMPTY; an object that is not a DispatchObject is passed as a null dispatch pointer.
void toVariant(const Variant& v, VARIANT& out) {
    VariantInit(&out);
    if (const auto* b = std::get_if<bool>(&v)) {
        out.vt = VT_BOOL;
        out.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* i = std::get_if<int>(&v)) {
        out.vt = VT_I4;
        out.lVal = *i;
    } else if (const auto* s = std::get_if<std::u16string>(&v)) {
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s->data()), UINT(s->size()));
    } else if (const auto* o = std::get_if<ObjectPtr>(&v); o && *o) {
        auto* d = dynamic_cast<DispatchObject*>(o->get());
        out.vt = VT_DISPATCH;
        out.pdispVal = d ? d->dispatch() : nullptr;
        if (out.pdispVal) out.pdispVal->AddRef();
    } else {
        out.vt = VT_EMPTY;
    }
}

// Leaves v untouched and still owned by the caller. A null dispatch pointer gives the empty
// Variant, which asObject then rejects.
Variant fromVariant(VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR: return std::u16string(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal));
        case VT_BOOL: return v.boolVal != VARIANT_FALSE;
        case VT_I4: return int(v.lVal);
        case VT_I2: return int(v.iVal);
        case VT_DISPATCH:
            if (v.pdispVal) {
                // DispatchObject releases one reference when destroyed and the caller's
                // VariantClear releases another, so a second one is needed here.
                v.pdispVal->AddRef();
                return ObjectPtr(std::make_shared<DispatchObject>(v.pdispVal));
            }
            return {};
        // Other types, such as a VT_R8 floating-point number, are returned as text when COM can
        // convert them and as the empty Variant when it cannot.
        default: {
            VARIANT s;
            VariantInit(&s);
            if (SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR))) {
                std::u16string out(reinterpret_cast<const char16_t*>(s.bstrVal), SysStringLen(s.bstrVal));
                VariantClear(&s);
                return out;
            }
            return {};
        }
    }
}

}  // namespace

// The office-suite settings only matter where no COM server exists.
namespace {
OfficeSettings gSettings;
}
void setOfficeSettings(const OfficeSettings& settings) { gSettings = settings; }
OfficeSettings officeSettings() { return gSettings; }

// Looks up the class registered for the program identifier and starts it, either as a separate
// process or as a library in this one. COM must already be entered on the calling thread.
ObjectPtr createNativeObject(const std::u16string& progId) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId.c_str()), &clsid);
    if (FAILED(hr)) throw AutomationError(hresultMessage(hr));
    IDispatch* d = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&d));
    if (FAILED(hr) || !d) throw AutomationError(hresultMessage(hr));
    // The reference handed out by CoCreateInstance passes to the wrapper, so there is no Release
    // here.
    return std::make_shared<DispatchObject>(d);
}

}  // namespace trawlet::automation
