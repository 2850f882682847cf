// The WebView2 runtime that the client needs, as the start-up asks after it.
#pragma once

// Whether the runtime is installed: its installer has registered a version for the machine or for the user.
bool WebViewRuntimePresent();
