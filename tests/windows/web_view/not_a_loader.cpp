// A library named WebView2Loader.dll without the loader's functions.
extern "C" __declspec(dllexport) int not_the_webview2_loader() {
  return 0;
}
