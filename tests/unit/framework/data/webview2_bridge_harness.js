// Runs the WebView2 glue's relay and the framework's page half, each in a stand-in window (a
// Node VM context with a document and window.chrome.webview), once as the main frame and once
// as a frame inside the page. Usage: node webview2_bridge_harness.js relay.js page.js key
"use strict";
const vm = require("vm");
const fs = require("fs");
const assert = require("assert");

const [relay, page, key] = [fs.readFileSync(process.argv[2], "utf8"),
                            fs.readFileSync(process.argv[3], "utf8"), process.argv[4]];

function makeWindow(isTop) {
  const sent = [];
  const channel = new EventTarget();
  channel.postMessage = (message) => sent.push(message);
  const context = vm.createContext({ document: new EventTarget(), EventTarget, CustomEvent, Event });
  vm.runInContext(`var window = this; this.top = ${isTop ? "this" : "{}"};`, context);
  context.chrome = { webview: channel };
  vm.runInContext(relay, context);
  vm.runInContext(page, context);
  const reply = (data) => {
    const event = new Event("message");
    event.data = data;
    channel.dispatchEvent(event);
  };
  return { context, channel, sent, reply };
}

async function mainFrame() {
  const { context, channel, sent, reply } = makeWindow(true);
  const internals = vm.runInContext("window.__HARROWICK_INTERNALS__", context);
  assert.ok(internals, "the main frame has the global");
  assert.strictEqual(internals.invokeKey, key);

  const answered = internals.invoke("greet", { name: "x" });
  assert.strictEqual(sent.length, 1);
  assert.strictEqual(typeof sent[0], "string", "the request goes as text");
  assert.deepStrictEqual(JSON.parse(sent[0]), { cmd: "greet", args: { name: "x" }, id: 1, key });
  reply({ id: 1, ok: true, value: "hello" });
  assert.strictEqual(await answered, "hello");

  // A page that replaces postMessage later does not get the requests.
  channel.postMessage = () => assert.fail("the page's replacement was called");
  const refused = internals.invoke("plugin:dialog|message");
  assert.strictEqual(sent.length, 2);
  reply({ id: 2, ok: false, error: "Command plugin:dialog|message not allowed by ACL" });
  await assert.rejects(refused, (error) => error === "Command plugin:dialog|message not allowed by ACL");

  // Only text is passed on.
  vm.runInContext(
      'document.dispatchEvent(new CustomEvent("harrowick:ipc-request", { detail: { cmd: "x" } }));',
      context);
  assert.strictEqual(sent.length, 2);
}

function innerFrame() {
  const { context, sent } = makeWindow(false);
  assert.strictEqual(vm.runInContext("window.__HARROWICK_INTERNALS__", context), undefined,
                     "a frame has no global");
  vm.runInContext(
      'document.dispatchEvent(new CustomEvent("harrowick:ipc-request", { detail: "{}" }));',
      context);
  assert.strictEqual(sent.length, 0, "a frame relays nothing");
}

// A reply that never settles its promise leaves Node with nothing to do: that is a failure too.
process.exitCode = 1;
mainFrame().then(innerFrame).then(() => {
  process.exitCode = 0;
}, (error) => console.error(error));
