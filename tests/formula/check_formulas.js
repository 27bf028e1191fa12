// check_formulas.js: runs generated host formulas through a formula-language
// engine (the npm package hqchart) on real bars, with a stand-in for the
// plug-in's DLL call, and fails on anything the engine rejects.
//
//   node check_formulas.js NODE_MODULES BARS.csv TOKENS FORMULA...
//   node check_formulas.js --within NODE_MODULES BARS.csv SCREENER
//
// TOKENS is a comma-separated list of the plug-in's tokens. The stand-in
// accepts TDXDLLn calls of the slot named in each formula's header with
// function 1 or 2 (the feeds) or 3 with a known token, and answers a
// repeating 0/1 pattern. Checked: the text parses and runs, every color
// name is one the language knows, every call is well formed, and the
// formula draws something.
'use strict';
const fs = require('fs'), path = require('path'), vm = require('vm');

function loadEngine(modules) {
  const file = path.join(modules, 'hqchart/src/jscommon/umychart.node/umychart.node.js');
  const exportsLine = '\nmodule.exports={JSComplier:JSComplier,JSConsole:JSConsole,' +
                      'ChartData:ChartData,HistoryData:HistoryData};';
  const src = fs.readFileSync(file, 'utf8') + exportsLine;
  const mod = { exports: {} };
  // Its network client is never used here: the bars are given.
  const req = (name) => (name === 'request' ? () => { throw new Error('no network'); } : require(name));
  vm.runInThisContext('(function(require,module,exports){' + src + '\n})', { filename: file })(
      req, mod, mod.exports);
  mod.exports.JSConsole.Complier.Log = () => {};
  mod.exports.JSConsole.Chart.Log = () => {};
  return mod.exports;
}

function readBars(hq, csv, most) {
  const lines = fs.readFileSync(csv, 'utf8').trim().split('\n');
  const head = lines[0].split(',');
  const col = (n) => head.indexOf(n);
  const data = new hq.ChartData();
  data.Data = [];
  for (const line of lines.slice(1, most + 1)) {
    const f = line.split(',');
    const d = new hq.HistoryData();
    d.Date = Number(f[col('date')].replace(/-/g, ''));
    d.Open = Number(f[col('open')]), d.High = Number(f[col('high')]);
    d.Low = Number(f[col('low')]), d.Close = Number(f[col('close')]);
    d.Vol = Number(f[col('volume')]) / 100, d.Amount = Number(f[col('amount')]);
    d.YClose = data.Data.length ? data.Data[data.Data.length - 1].Close : d.Open;
    data.Data.push(d);
  }
  data.Period = 0, data.Right = 0;
  return data;
}

function check(hq, bars, tokens, file) {
  const text = fs.readFileSync(file, 'utf8');
  const problems = [];
  const slot = (text.match(/DLL slot (\d+)/) || [])[1];
  if (!slot) problems.push('no "DLL slot N" in the header comment');
  for (const color of text.match(/\bCOLOR[A-Z0-9]+\b/g) || [])
    if (!hq.JSComplier.ColorVarToRGB(color)) problems.push('unknown color ' + color);
  const n = bars.Data.length;
  let calls = 0;
  for (let s = 1; s <= 4; s++) {
    hq.JSComplier.AddFunction({
      Name: 'TDXDLL' + s,
      Invoke: (call) => {
        const [fn, a, b, c] = call.Args;
        calls++;
        if (String(s) !== slot) problems.push('TDXDLL' + s + ' called in a formula for slot ' + slot);
        if (fn === 3 && !tokens.has(b)) problems.push('request of unknown token ' + b);
        if (fn !== 1 && fn !== 2 && fn !== 3) problems.push('function number ' + fn);
        if (!Array.isArray(a)) problems.push('function ' + fn + ' without a series first');
        if ((fn === 1 || fn === 2) && !(Array.isArray(b) && Array.isArray(c)))
          problems.push('feed ' + fn + ' without three series');
        if (fn === 3 && c !== 0) problems.push('request with a last argument of ' + c);
        return { Out: Array.from({ length: n }, (_, i) => ((i + (b | 0)) % 5 === 0 ? 1 : 0)) };
      },
    });
  }
  return new Promise((done) => {
    let settled = false;
    const finish = (extra) => {
      if (settled) return;
      settled = true;
      if (extra) problems.push(extra);
      if (calls === 0) problems.push('no call of the plug-in');
      done(problems);
    };
    hq.JSComplier.Execute(text, {
      Data: bars, Symbol: '600000.sh', Name: 'check', Period: 0, Right: 0,
      MaxRequestDataCount: n,
      Callback: (out) => finish(out && out.length ? null : 'nothing drawn'),
    }, (err) => finish('rejected: ' + (err && (err.Message || err.message) || String(err))));
    setTimeout(() => finish('no answer from the engine'), 5000);
  });
}

// The screener's look-back: a stand-in whose every signal holds on one bar
// only, k bars before the last, and the formula's last value read. With
// "held on any of the last N bars" (N from the formula's header) it must be
// true for k = 0 and k = N - 1 and false for k = N.
function lastValue(hq, bars, text, k) {
  const n = bars.Data.length;
  for (let s = 1; s <= 4; s++)
    hq.JSComplier.AddFunction({
      Name: 'TDXDLL' + s,
      Invoke: () => ({ Out: Array.from({ length: n }, (_, i) => (i === n - 1 - k ? 1 : 0)) }),
    });
  return new Promise((done) => {
    hq.JSComplier.Execute(text, {
      Data: bars, Symbol: '600000.sh', Name: 'within', Period: 0, Right: 0,
      MaxRequestDataCount: n,
      Callback: (out) => {
        const data = out && out.length ? out[out.length - 1].Data : null;
        done(Array.isArray(data) ? data[n - 1] : 'no output');
      },
    }, (err) => done('rejected: ' + String(err && (err.Message || err.message) || err)));
  });
}

async function checkWithin(hq, bars, file) {
  const text = fs.readFileSync(file, 'utf8');
  const within = Number((text.match(/any of the last (\d+) bars/) || [])[1]);
  if (!within) return ['no "any of the last N bars" in the header comment'];
  const problems = [];
  for (const [k, want] of [[0, 1], [within - 1, 1], [within, 0], [within + 3, 0]]) {
    const got = await lastValue(hq, bars, text, k);
    if (Boolean(got) !== Boolean(want))
      problems.push('held ' + k + ' bars back: the last bar gives ' + got + ', not ' + want);
  }
  return problems;
}

async function main() {
  if (process.argv[2] === '--within') {
    const [modules, csv, file] = process.argv.slice(3);
    const hq = loadEngine(modules);
    const problems = await checkWithin(hq, readBars(hq, csv, 300), file);
    for (const p of problems) console.error(path.basename(file) + ': ' + p);
    if (!problems.length) console.log(path.basename(file) + ': the look-back holds');
    process.exit(problems.length ? 1 : 0);
  }
  const [modules, csv, tokenList, ...files] = process.argv.slice(2);
  const hq = loadEngine(modules);
  const bars = readBars(hq, csv, 300);
  const tokens = new Set(tokenList.split(',').map(Number));
  let failed = 0;
  for (const file of files) {
    const problems = await check(hq, bars, tokens, file);
    for (const p of problems) console.error(path.basename(file) + ': ' + p);
    if (problems.length) failed++;
    else console.log(path.basename(file) + ': ok');
  }
  process.exit(failed ? 1 : 0);
}
main();
