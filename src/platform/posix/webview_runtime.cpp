// Linux has no WebView2 runtime for the client to need: it counts as present.
#include "platform/webview_runtime.h"

bool WebViewRuntimePresent()
{
    return true;
}
