// The PDF engine's C interface as far as the text path uses it. The reader
// binds these by name at run time; the adapter library in this folder exports
// them. Handles are opaque; text is UTF-16 little-endian.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;
typedef const char* FPDF_STRING;
typedef const char* FPDF_BYTESTRING;
typedef struct _FPDF_FORMFILLINFO FPDF_FORMFILLINFO;  // callbacks; never read by the text path

// Last-error codes.
enum {
    FPDF_ERR_SUCCESS = 0,
    FPDF_ERR_UNKNOWN = 1,
    FPDF_ERR_FILE = 2,      // file not found or could not be opened
    FPDF_ERR_FORMAT = 3,    // not a PDF or corrupted
    FPDF_ERR_PASSWORD = 4,  // password required or incorrect
    FPDF_ERR_SECURITY = 5,  // unsupported security scheme
    FPDF_ERR_PAGE = 6,      // page not found or content error
};

#if defined(_WIN32)
#define FPDF_CALL __stdcall
#else
#define FPDF_CALL
#endif

typedef void(FPDF_CALL* PFN_FPDF_InitLibrary)(void);
typedef FPDF_DOCUMENT(FPDF_CALL* PFN_FPDF_LoadDocument)(FPDF_STRING file_path, FPDF_BYTESTRING password);
typedef unsigned long(FPDF_CALL* PFN_FPDF_GetLastError)(void);
typedef int(FPDF_CALL* PFN_FPDF_GetPageCount)(FPDF_DOCUMENT document);
typedef FPDF_PAGE(FPDF_CALL* PFN_FPDF_LoadPage)(FPDF_DOCUMENT document, int page_index);
typedef FPDF_TEXTPAGE(FPDF_CALL* PFN_FPDFText_LoadPage)(FPDF_PAGE page);
typedef int(FPDF_CALL* PFN_FPDFText_CountChars)(FPDF_TEXTPAGE text_page);
typedef int(FPDF_CALL* PFN_FPDFText_GetText)(FPDF_TEXTPAGE text_page, int start_index, int count,
                                             unsigned short* result);
typedef void(FPDF_CALL* PFN_FPDFText_ClosePage)(FPDF_TEXTPAGE text_page);
typedef void(FPDF_CALL* PFN_FPDF_ClosePage)(FPDF_PAGE page);
typedef void(FPDF_CALL* PFN_FPDF_CloseDocument)(FPDF_DOCUMENT document);

#ifdef __cplusplus
}
#endif
