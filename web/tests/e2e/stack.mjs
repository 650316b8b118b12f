// A real stack for the browser tests: a fresh database in a temporary folder, the bank imported,
// a learner added, and kestrova-services serving the built app on a free port of 127.0.0.1.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export async function startStack({ services, bank, dist, users }) {
  const folder = mkdtempSync(join(tmpdir(), 'kestrova-web-e2e-'));
  const db = join(folder, 'stack.db');
  for (const user of users) {
    execFileSync(services, ['user', 'add', user.name, '--password', user.password, '--question', '我的小学',
      '--answer', '实验小学', '--full-name', '测试学员', '--db', db], { stdio: 'pipe' });
    if (user.instructor) execFileSync(services, ['user', 'instructor', user.name, 'on', '--db', db], { stdio: 'pipe' });
  }
  const child = spawn(services, ['serve', '--db', db, '--bank', bank, '--web', dist, '--address', '127.0.0.1',
    '--port', '0', '--music-port', '0', '--no-speech', '--access-log', 'off'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the stack did not start:\n${log}`)), 120_000);
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const found = /serving on 127\.0\.0\.1:(\d+)/.exec(log);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    child.on('exit', (code) => reject(new Error(`the stack ended (${code}):\n${log}`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    port,
    log: () => log,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// A request on the stack with a given Host header and cookie: the study service as the desktop
// program reaches it on the account host.
export function requestAs(port, host, method, path, cookie) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers: { Host: host, Cookie: cookie } }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

// The bank's files, read independently of the app: the oracle for right answers.
export function bankAnswers(bank) {
  const answers = new Map();
  for (const file of ['subject1.json', 'subject4.json']) {
    for (const q of JSON.parse(readFileSync(join(bank, file), 'utf8')).questions) answers.set(q.index, q);
  }
  return answers;
}
