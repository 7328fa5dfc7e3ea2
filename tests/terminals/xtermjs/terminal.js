// xterm.js as a terminal for make test-terminals: the page in headless
// Chromium (the one on PATH, through playwright-core), a pseudo-terminal of
// node-pty running the given program, and this relay between them: the
// program's output written into the page's terminal, what the page's
// terminal sends (the keys typed into the page, its answers) written to the
// program. The harness drives it with one command a line on standard input,
// each answered "ok" (or "error ...") on standard output:
//   key NAME...      keys pressed through the page (X keysym names)
//   type DELAY TEXT  text typed key by key, DELAY ms apart
//   numlock on|off   how the keypad's keys are typed from now on
//   screenshot PATH  the page as a PNG
// Usage: node terminal.js PROGRAM [ARGUMENT...]
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const pty = require("node-pty");
const { chromium } = require("playwright-core");

const Columns = 80;
const Rows = 25;

// X keysyms as xdotool names them, to the keys the page is given. The
// keypad's keys come with the keypad's codes: with NumLock off as the
// browser gives them then (the cursor and editing keys, playwright's own
// Numpad keys), with it on as its digits and point (sent as such, which
// playwright's keyboard does not).
const Keys = {
  Return: "Enter", BackSpace: "Backspace", Escape: "Escape", Tab: "Tab",
  Home: "Home", End: "End", Insert: "Insert", Delete: "Delete",
  Left: "ArrowLeft", Right: "ArrowRight", Up: "ArrowUp", Down: "ArrowDown",
  Prior: "PageUp", Next: "PageDown", KP_Enter: "NumpadEnter",
  KP_Add: "NumpadAdd", KP_Subtract: "NumpadSubtract", KP_Multiply: "NumpadMultiply",
  KP_Divide: "NumpadDivide", "ctrl+backslash": "Control+Backslash",
};
const Keypad = {
  KP_Insert: 0, KP_End: 1, KP_Down: 2, KP_Next: 3, KP_Left: 4, KP_Begin: 5,
  KP_Right: 6, KP_Home: 7, KP_Up: 8, KP_Prior: 9, KP_Delete: ".",
};

async function pressKeypadKey(cdp, name, numlock) {
  const digit = Keypad[name];
  if (digit === ".") {
    if (!numlock) {
      return "NumpadDecimal";
    }
  } else if (!numlock) {
    return "Numpad" + digit;
  }
  const text = String(digit);
  const code = digit === "." ? "NumpadDecimal" : "Numpad" + digit;
  const keyCode = digit === "." ? 110 : 96 + digit;
  const event = { key: text, code, windowsVirtualKeyCode: keyCode, location: 3 };
  await cdp.send("Input.dispatchKeyEvent", Object.assign({ type: "keyDown", text }, event));
  await cdp.send("Input.dispatchKeyEvent", Object.assign({ type: "keyUp" }, event));
  return null;
}

function chromiumPath() {
  return execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
}

function pageHtml() {
  const xterm = path.dirname(require.resolve("@xterm/xterm/package.json"));
  const css = fs.readFileSync(path.join(xterm, "css", "xterm.css"), "utf8");
  const script = fs.readFileSync(path.join(xterm, "lib", "xterm.js"), "utf8");
  return "<!doctype html><html><head><meta charset='utf-8'><style>" + css +
    "body{margin:0;background:#000}</style><script>" + script + "</script></head>" +
    "<body><div id='terminal'></div></body></html>";
}

async function main() {
  const [program, ...programArguments] = process.argv.slice(2);
  const args = ["--headless", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) {
    args.push("--no-sandbox");
  }
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
  const page = await browser.newPage({ viewport: { width: 820, height: 480 } });
  await page.setContent(pageHtml());
  await page.evaluate(([columns, rows]) => {
    const term = new window.Terminal({
      cols: columns, rows, fontFamily: "DejaVu Sans Mono, monospace", fontSize: 15,
      cursorBlink: false, allowProposedApi: true,
    });
    term.open(document.getElementById("terminal"));
    term.focus();
    window.term = term;
  }, [Columns, Rows]);

  // The program's output in order, one write into the page at a time.
  let pending = "";
  let writing = false;
  async function flush() {
    if (writing) {
      return;
    }
    writing = true;
    while (pending) {
      const data = pending;
      pending = "";
      await page.evaluate((d) => new Promise((done) => window.term.write(d, done)), data);
    }
    writing = false;
  }
  // What the page's terminal sends goes to the program from its start.
  let child = null;
  await page.exposeFunction("toProgram", (data) => child && child.write(data));
  await page.evaluate(() => {
    window.term.onData((data) => window.toProgram(data));
    window.term.onBinary((data) => window.toProgram(data));
  });
  child = pty.spawn(program, programArguments, {
    name: "xterm-256color", cols: Columns, rows: Rows, cwd: process.cwd(),
    env: Object.assign({}, process.env, { TERM: "xterm-256color", COLORTERM: "truecolor" }),
  });
  child.onData((data) => {
    pending += data;
    flush().catch(() => {});
  });

  child.onExit(async () => {
    await flush().catch(() => {});
    await browser.close();
    process.exit(0);
  });

  const cdp = await page.context().newCDPSession(page);
  let numlock = false;
  const commands = readline.createInterface({ input: process.stdin });
  for await (const line of commands) {
    const [command, ...rest] = line.split(" ");
    try {
      if (command === "key") {
        for (const name of rest) {
          const key = name in Keypad ? await pressKeypadKey(cdp, name, numlock)
            : Keys[name] || name;
          if (key) {
            await page.keyboard.press(key);
          }
          await new Promise((done) => setTimeout(done, 40));
        }
      } else if (command === "type") {
        const text = line.split(" ").slice(2).join(" ");
        await page.keyboard.type(text, { delay: Number(rest[0]) });
      } else if (command === "numlock") {
        numlock = rest[0] === "on";
      } else if (command === "screenshot") {
        await page.screenshot({ path: rest.join(" ") });
      }
      process.stdout.write("ok\n");
    } catch (error) {
      process.stdout.write("error " + String(error).split("\n")[0] + "\n");
    }
  }
}

main().catch((error) => {
  process.stderr.write(String(error.stack || error) + "\n");
  process.exit(1);
});
