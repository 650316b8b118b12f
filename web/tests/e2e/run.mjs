// The study centre in a real browser (Debian's Chromium driven by playwright-core) against a real
// stack started here: log-in and registration, practice with the verdict and the explanation, a
// favourite, a whole subject-4 mock exam, answers given offline that reach the stack once, the
// wrong-question book as the desktop program reads it, and an accessibility check of every page.
//
//   node tests/e2e/run.mjs [--services PATH] [--dist DIR] [--bank DIR] [--screenshots DIR]
//
// --screenshots writes a picture of each page at phone size (390 × 844) into DIR as web-*.png.
import AxeBuilder from '@axe-core/playwright';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { bankAnswers, requestAs, startStack } from './stack.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const { values: options } = parseArgs({
  options: {
    services: { type: 'string', default: join(root, 'build/bin/kestrova-services') },
    dist: { type: 'string', default: join(root, 'web/dist') },
    bank: { type: 'string', default: join(root, 'services/bank') },
    screenshots: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
  },
});

const LEARNER = { name: '李雷', password: 'secret-123' };
const INSTRUCTOR = { name: '王老师', password: 'teacher-123', instructor: true };
const ACCOUNT_HOST = 'account.kestrova.test';
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const DESKTOP = { viewport: { width: 1280, height: 800 } };
const bank = bankAnswers(options.bank);

let stack;
let browser;

// Every console error and uncaught page error of every page; the policy's refusals among them.
const pageErrors = [];

async function newContext(device) {
  const context = await browser.newContext({ ...device, locale: 'zh-CN', serviceWorkers: 'allow', baseURL: stack.origin });
  context.on('page', (page) => {
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(`${page.url()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => pageErrors.push(`${page.url()}: ${error.message}`));
  });
  return context;
}

async function shot(page, name) {
  if (!options.screenshots) return;
  mkdirSync(options.screenshots, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(options.screenshots, `web-${name}.png`), scale: 'css' });
}

// No serious or critical accessibility fault on the page as it stands.
async function accessible(page, name) {
  const results = await new AxeBuilder({ page }).analyze();
  const faults = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(faults.map((v) => `${name}: ${v.id} (${v.impact}) at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), []);
}

async function sessionCookie(context) {
  const cookie = (await context.cookies()).find((c) => c.name === 'KestrovaSession');
  assert.ok(cookie, 'the log-in set the session cookie');
  return `KestrovaSession=${cookie.value}`;
}

async function logIn(page, user = LEARNER) {
  await page.goto('/');
  await page.getByLabel('用户名').fill(user.name);
  await page.getByLabel('密码').fill(user.password);
  await page.getByRole('button', { name: '登录' }).click();
  await page.getByRole('heading', { name: '学习中心', exact: true }).waitFor();
}

// The bank index of the question on screen, and its row in the bank's own files.
async function shownQuestion(page) {
  const text = await page.locator('.question-head .muted').first().textContent();
  const index = Number(/题号 (\d+)/.exec(text)[1]);
  return bank.get(index);
}

async function choose(page, digits) {
  for (const digit of digits) await page.locator('.option').nth(Number(digit) - 1).click();
}

// A finger drawn across the question by dx (and dy) pixels.
async function swipe(page, dx, dy = 0) {
  const before = await page.locator('.question-head .muted').first().textContent();
  await page.locator('.question-text').evaluate((element, [dx, dy]) => {
    const touch = (x, y) => new Touch({ identifier: 1, target: element, clientX: x, clientY: y });
    const start = touch(200, 400);
    const end = touch(200 + dx, 400 + dy);
    element.dispatchEvent(new TouchEvent('touchstart', { bubbles: true, touches: [start], changedTouches: [start] }));
    element.dispatchEvent(new TouchEvent('touchend', { bubbles: true, touches: [], changedTouches: [end] }));
  }, [dx, dy]);
  if (dy === 0) await page.locator('.question-head .muted').first().filter({ hasNotText: before }).waitFor();
}

function wrongDigit(question) {
  return ['1', '2', '3', '4'].find((d) => !question.answer.includes(d) && (question.options[0] !== '' || d <= '2'));
}

async function studyRead(page, path) {
  const response = await page.request.get(path);
  assert.equal(response.status(), 200, `${path}: ${await response.text()}`);
  return response.json();
}

// Runs check until it passes (the records reach the stack a moment after the page has them).
async function eventually(check, limitMs = 45_000) {
  const end = Date.now() + limitMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}

// Waits until the page says no answer waits to be sent.
async function allSent(page) {
  await page.locator('#sync-status').filter({ hasText: '等待发送' }).waitFor({ state: 'detached', timeout: 45_000 });
}

before(async () => {
  for (const [what, path] of [['kestrova-services', options.services], ['the built app', join(options.dist, 'index.html')], ['Chromium', options.chromium]])
    assert.ok(existsSync(path), `${what} is missing: ${path}`);
  stack = await startStack({ services: options.services, bank: options.bank, dist: options.dist, users: [LEARNER, INSTRUCTOR] });
  // launch() gives the browser a fresh profile of its own in a temporary folder.
  browser = await chromium.launch({
    executablePath: options.chromium,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await stack?.stop();
});

describe('web study centre', { concurrency: false }, () => {
  test('the app ships under 80 KB of compressed script and style, and its manifest makes it installable', async () => {
    const assets = readdirSync(join(options.dist, 'assets')).filter((f) => /\.(js|css)$/.test(f));
    const bytes = assets.reduce((sum, f) => sum + gzipSync(readFileSync(join(options.dist, 'assets', f))).length, 0);
    assert.ok(bytes < 80 * 1024, `${bytes} bytes compressed`);
    const context = await newContext(PHONE);
    const page = await context.newPage();
    const response = await page.goto('/');
    assert.match(response.headers()['content-security-policy'] ?? '', /default-src 'self'/);
    const manifest = await (await page.request.get('/manifest.webmanifest')).json();
    assert.equal(manifest.display, 'standalone');
    for (const size of [192, 512]) {
      const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}`);
      const png = await page.request.get(icon.src);
      assert.equal(png.headers()['content-type'], 'image/png');
      const body = await png.body();
      assert.deepEqual([body.readUInt32BE(16), body.readUInt32BE(20)], [size, size]);
    }
    await context.close();
  });

  test('log-in refuses a wrong password with the account service\'s message, and registration logs the new learner in', async () => {
    const context = await newContext(PHONE);
    const page = await context.newPage();
    await page.goto('/');
    await page.getByLabel('用户名').fill(LEARNER.name);
    await page.getByLabel('密码').fill('wrong-password');
    await page.getByRole('button', { name: '登录' }).click();
    await page.getByRole('alert').filter({ hasText: '用户名或密码错误' }).waitFor();
    await shot(page, 'login');
    await accessible(page, 'login');

    await page.getByRole('link', { name: '注册' }).click();
    await page.getByLabel('用户名').fill('韩梅梅');
    await page.getByLabel('密码（至少 6 位）').fill('another-123');
    await page.getByLabel('确认密码').fill('another-123');
    await page.getByLabel('密码提示问题').fill('我的小学');
    await page.getByLabel('提示问题答案').fill('实验小学');
    await page.getByLabel('真实姓名').fill('韩梅梅');
    await accessible(page, 'register');
    await page.getByRole('button', { name: '注册' }).click();
    await page.getByText('当前用户：韩梅梅').waitFor();
    const me = await studyRead(page, '/web/me');
    assert.equal(me.name, '韩梅梅');
    await page.getByRole('button', { name: '退出' }).click();
    await page.getByRole('button', { name: '登录' }).waitFor();
    assert.equal((await page.request.get('/web/me')).status(), 401);
    await context.close();
  });

  test('practice shows the verdict and the explanation, keeps a favourite, and the desktop\'s book has the wrong answer', async () => {
    const context = await newContext(PHONE);
    const page = await context.newPage();
    await logIn(page);
    await page.getByText(/已练 0 \/ \d+/).first().waitFor();
    await accessible(page, 'home');

    await page.locator('section[aria-labelledby="subject-1"]').getByRole('button', { name: '练习', exact: true }).click();
    await page.getByRole('button', { name: /^顺序练习/ }).waitFor();
    await shot(page, 'practise');
    await accessible(page, 'practise');
    await page.getByRole('button', { name: /^顺序练习/ }).click();

    const first = await shownQuestion(page);
    await choose(page, first.answer);
    await page.getByRole('button', { name: '提交' }).click();
    await page.locator('.verdict .right').filter({ hasText: '回答正确！' }).waitFor();
    assert.equal(await page.locator('.explanation').textContent(), `解析：${first.explanation}`);

    await page.getByRole('button', { name: '下一题' }).click();
    const second = await shownQuestion(page);
    assert.notEqual(second.index, first.index);
    const wrong = wrongDigit(second);
    await choose(page, wrong);
    await page.getByRole('button', { name: '提交' }).click();
    await page.locator('.verdict .wrong').filter({ hasText: '回答错误！正确答案：' }).waitFor();
    assert.equal(await page.locator('.explanation').textContent(), `解析：${second.explanation}`);
    assert.match(await page.locator('.option').nth(Number(wrong) - 1).getAttribute('class'), /mark-wrong/);
    assert.match(await page.locator('.option').nth(Number(second.answer[0]) - 1).getAttribute('class'), /mark-missed/);
    await page.getByRole('button', { name: '收藏' }).click();
    await page.getByRole('button', { name: '取消收藏' }).waitFor();
    // A+ twice, kept across a reload, and back.
    const size = () => page.locator('.question-text').evaluate((e) => getComputedStyle(e).fontSize);
    assert.equal(await size(), '18px');
    await page.getByRole('button', { name: '字号增大' }).click();
    await page.getByRole('button', { name: '字号增大' }).click();
    assert.equal(await size(), '22px');
    await page.reload();
    await page.locator('.question-text').waitFor();
    assert.equal(await size(), '22px');
    await page.getByRole('button', { name: '字号减小' }).click();
    await page.getByRole('button', { name: '字号减小' }).click();
    assert.equal(await size(), '18px');
    // A swipe to the right goes back, one to the left goes on; a mostly upward one does neither.
    await swipe(page, 150);
    assert.equal((await shownQuestion(page)).index, first.index);
    await swipe(page, -150, -200);
    assert.equal((await shownQuestion(page)).index, first.index);
    await swipe(page, -150);
    assert.equal((await shownQuestion(page)).index, second.index);
    await allSent(page);
    await shot(page, 'question');
    await accessible(page, 'question');

    const progress = await eventually(async () => {
      const book = await studyRead(page, '/study/book?subject=1');
      assert.deepEqual(book.questions.map((q) => q.index), [second.index]);
      const favourites = await studyRead(page, '/study/favourites?subject=1');
      assert.deepEqual(favourites.questions.map((q) => q.index), [second.index]);
      const walked = await studyRead(page, '/study/progress?subject=1');
      assert.equal(walked.done, 2);
      return walked;
    });

    // The desktop program reads the same learner's book on the account host.
    const cookie = { value: (await sessionCookie(context)).split('=')[1] };
    const desktop = await requestAs(stack.port, ACCOUNT_HOST, 'GET', '/study/book?subject=1', `KestrovaSession=${cookie.value}`);
    assert.equal(desktop.status, 200, desktop.body);
    assert.deepEqual(JSON.parse(desktop.body).questions.map((q) => q.index), [second.index]);

    // On another device the walk goes on after the two answered questions.
    const other = await newContext(DESKTOP);
    const desk = await other.newPage();
    await logIn(desk);
    await desk.getByText('已练 2 /').first().waitFor();
    await desk.locator('section[aria-labelledby="subject-1"]').getByRole('button', { name: '练习', exact: true }).click();
    await desk.getByRole('button', { name: /^顺序练习/ }).click();
    const third = await shownQuestion(desk);
    assert.equal(third.index, progress.next);
    // At a keyboard: the right answer's digit (or letters), Enter, then → to the next question.
    for (const digit of third.answer) await desk.keyboard.press(digit);
    await desk.keyboard.press('Enter');
    await desk.locator('.verdict .right').waitFor();
    await desk.keyboard.press('ArrowRight');
    await desk.locator('.question-head .muted').first().filter({ hasNotText: `题号 ${third.index}` }).waitFor();
    await other.close();
    await context.close();
  });

  test('search finds questions as the learner types and opens one', async () => {
    const context = await newContext(PHONE);
    const page = await context.newPage();
    await logIn(page);
    await page.getByRole('link', { name: '搜索' }).click();
    await page.getByLabel('题目、选项或解析里的词').fill('安全带');
    await page.getByRole('status').filter({ hasText: /找到 [1-9]\d* 题/ }).waitFor();
    await shot(page, 'search');
    await accessible(page, 'search');
    await page.locator('.list button').first().click();
    const shown = await shownQuestion(page);
    const whole = [shown.question, ...shown.options, shown.explanation].join(' ');
    assert.match(whole, /安全带/);

    // 朗读 on: the question is asked of the stack's speech, its text first.
    const spoken = page.waitForRequest((r) => new URL(r.url()).pathname === '/web/speech');
    await page.getByRole('button', { name: '朗读：关' }).click();
    const text = new URL((await spoken).url()).searchParams.get('text');
    assert.ok(text.startsWith(shown.question), text);
    await page.getByRole('button', { name: '朗读：开' }).waitFor();

    // The session is gone (run out, or ended elsewhere): the next read brings the log-in page.
    await context.clearCookies();
    await page.getByRole('link', { name: '首页' }).click();
    await page.getByRole('button', { name: '登录' }).waitFor();
    // Opened again, the page starts with the learner this device remembers; the host, asked in the
    // background, no longer knows the session, and the log-in page comes back.
    await logIn(page);
    await context.clearCookies();
    await page.reload();
    await page.getByRole('button', { name: '登录' }).waitFor();
    await context.close();
  });

  test('a whole subject-4 mock exam: flags, a closed tab that goes on, early hand-in, the result and the review', async () => {
    const context = await newContext(PHONE);
    let page = await context.newPage();
    await logIn(page);
    await page.locator('section[aria-labelledby="subject-4"]').getByRole('button', { name: '模拟考试' }).click();
    await page.getByRole('button', { name: '开始考试' }).click();
    await page.getByRole('timer').filter({ hasText: /剩余时间 (30:00|29:5\d)/ }).waitFor();
    assert.equal(await page.locator('.grid .cell').count(), 50);

    // Three left unanswered, seven wrong (one put right later), the rest right; two flagged.
    const unanswered = new Set([0, 1, 2]);
    const wrongAt = new Set([3, 4, 5, 6, 7, 8, 9]);
    let multiples = 0;
    for (let i = 0; i < 50; i++) {
      if (i === 25) {
        // The tab is closed in the middle of the paper and opened again.
        await page.close();
        page = await context.newPage();
        await page.goto('/mock/4');
        await page.getByText('第 26 / 50 题').waitFor();
        await page.getByText('已答 22 题', { exact: false }).waitFor();
      }
      const question = await shownQuestion(page);
      if (question.answer.length > 1) {
        multiples += 1;
        await page.getByText('多选题：请选出全部正确的选项').waitFor();
      }
      if (!unanswered.has(i)) await choose(page, wrongAt.has(i) ? wrongDigit(question) : question.answer);
      if (i === 5 || i === 30) await page.getByRole('button', { name: '标记', exact: true }).click();
      if (i === 30) {
        await shot(page, 'mock');
        await accessible(page, 'mock');
      }
      if (i < 49) await page.getByRole('button', { name: '下一题' }).click();
    }
    assert.equal(multiples, 10);
    assert.equal(await page.getByRole('button', { name: /已标记/ }).count(), 2);
    assert.equal(await page.getByRole('button', { name: /未答/ }).count(), 3);

    // Back to a wrong answer through the grid, and changed: answers stay open until the paper is in.
    await page.getByRole('button', { name: '第 4 题，已答' }).click();
    await page.getByText('第 4 / 50 题').waitFor();
    const fourth = await shownQuestion(page);
    if (fourth.answer.length > 1) await choose(page, wrongDigit(fourth));
    await choose(page, fourth.answer);
    assert.match(await page.locator('.option').nth(Number(fourth.answer[0]) - 1).getAttribute('class'), /picked/);

    await page.getByRole('button', { name: '交卷' }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.getByText('还有 3 题未答，未答的题按答错计算。确定交卷吗？').waitFor();
    await accessible(page, 'mock-hand-in');
    await dialog.getByRole('button', { name: '继续答题' }).click();
    await page.getByRole('button', { name: '交卷' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: '确定交卷' }).click();
    await page.getByText('82 分 不合格').waitFor();
    await page.getByText(/答对 41 题，已答 47 题/).waitFor();
    await allSent(page);
    await shot(page, 'mock-result');
    await accessible(page, 'mock-result');
    assert.equal(await page.locator('.question').count(), 50);
    await page.getByLabel('只看错题').check();
    assert.equal(await page.locator('.question').count(), 9);

    await allSent(page);
    await eventually(async () => {
      const exams = (await studyRead(page, '/study/exams?subject=4')).exams;
      assert.equal(exams.length, 1);
      assert.deepEqual({ score: exams[0].score, passed: exams[0].passed, mock: exams[0].mock }, { score: 82, passed: false, mock: true });
      // The 47 answers given, as mock answers, with the exam.
      assert.equal((await studyRead(page, '/study/readiness?subject=4')).basis, 47);
    });
    await page.getByRole('link', { name: '考试记录' }).click();
    await page.getByRole('img', { name: /科目四成绩走势：82 分/ }).waitFor();
    await shot(page, 'exams');
    await accessible(page, 'exams');
    await context.close();
  });

  test('answers given offline wait in the browser, survive a reload, and reach the stack once', async () => {
    const context = await newContext(PHONE);
    const page = await context.newPage();
    await logIn(page);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // Pages open from the kept app; a file opened by itself is never kept in its place.
    await page.goto('/manifest.webmanifest');
    await page.goto('/');
    await page.getByRole('heading', { name: '学习中心', exact: true }).waitFor();
    await page.locator('section[aria-labelledby="subject-4"]').getByRole('button', { name: '练习', exact: true }).click();
    await page.getByRole('button', { name: '随机练习' }).click();
    await shownQuestion(page);
    const before = (await studyRead(page, '/study/readiness?subject=4')).basis;

    await context.setOffline(true);
    const given = [];
    for (let i = 0; i < 5; i++) {
      const question = await shownQuestion(page);
      given.push(question.index);
      await choose(page, question.answer);
      await page.getByRole('button', { name: '提交' }).click();
      await page.locator('.verdict').waitFor();
      await page.getByRole('button', { name: '下一题' }).click();
    }
    await page.locator('#sync-status').filter({ hasText: '5 条答题记录等待发送' }).waitFor();
    await page.reload();
    await page.locator('#sync-status').filter({ hasText: '5 条答题记录等待发送' }).waitFor();
    assert.equal((await shownQuestion(page)).index !== undefined, true);
    await shot(page, 'offline');
    await accessible(page, 'offline');

    await context.setOffline(false);
    await allSent(page);
    await eventually(async () => assert.equal((await studyRead(page, '/study/readiness?subject=4')).basis, before + 5));
    // Another visit sends nothing again.
    await page.reload();
    await shownQuestion(page);
    await allSent(page);
    assert.equal((await studyRead(page, '/study/readiness?subject=4')).basis, before + 5);
    await context.close();
  });

  test('the desktop layout shows the same learner\'s home and exam history', async () => {
    const context = await newContext(DESKTOP);
    const page = await context.newPage();
    await logIn(page);
    await page.getByText('最近考试：82 分 不合格').waitFor();
    await page.getByText(/基于最近 \d+ 题|答题满 \d+ 题后估计/).first().waitFor();
    await accessible(page, 'home (desktop)');

    // Drills by kind and by chapter hold only their own questions.
    await page.locator('section[aria-labelledby="subject-4"]').getByRole('button', { name: '练习', exact: true }).click();
    await page.getByRole('button', { name: '多选题' }).click();
    for (let i = 0; i < 3; i++) {
      assert.ok((await shownQuestion(page)).answer.length > 1);
      await page.getByText('多选题：请选出全部正确的选项').waitFor();
      await page.keyboard.press('ArrowRight');
    }
    await page.goBack();
    const [chapter] = (await studyRead(page, '/study/chapters?subject=4')).chapters;
    await page.getByRole('button', { name: new RegExp(`^${chapter.title}`) }).click();
    assert.equal((await shownQuestion(page)).topic, chapter.topic);
    await page.getByText(`第 1 / ${chapter.questions.length} 题`).waitFor();
    await page.getByRole('link', { name: '考试记录' }).click();
    await page.getByRole('img', { name: /科目四成绩走势/ }).waitFor();
    await accessible(page, 'exams (desktop)');
    await context.close();
  });
  test('the mock exam\'s clock runs to a deadline: time away is taken off, the warning comes, time up hands in', async () => {
    const context = await newContext(PHONE);
    await context.clock.install();
    const page = await context.newPage();
    await logIn(page);
    // By now the learner has a record: the home page's picture shows it.
    await page.getByText(/基于最近 \d+ 题/).first().waitFor();
    await page.getByText(/最该加强：\S+（\+\d+\.\d 分）/).first().waitFor();
    await shot(page, 'home');
    await page.goto('/mock/1');
    await page.getByRole('button', { name: '开始考试' }).click();
    await page.getByRole('timer').filter({ hasText: /剩余时间 (45:00|44:5\d)/ }).waitFor();
    assert.equal(await page.locator('.grid .cell').count(), 100);
    await page.locator('.option').first().click();
    // The phone sleeps five minutes: no timer runs meanwhile, and the clock still shows the loss.
    await context.clock.fastForward('05:00');
    // (Real time runs on meanwhile too, so it may be a second or two less.)
    await page.getByRole('timer').filter({ hasText: /剩余时间 (40:00|39:5\d)/ }).waitFor();
    await context.clock.fastForward('35:00');
    await page.getByRole('alert').filter({ hasText: '距离考试结束还有5分钟，请抓紧时间！' }).waitFor();
    await context.clock.fastForward('05:01');
    await page.getByText('考试时间到，已自动交卷。').waitFor();
    await page.getByText(/答对 [01] 题，已答 1 题，用时 45分0秒/).waitFor();
    await context.close();
  });

  test('a log-in link made by the desktop program opens the study centre logged in, once', async () => {
    const desktop = await newContext(DESKTOP);
    await logIn(await desktop.newPage());
    const made = await requestAs(stack.port, ACCOUNT_HOST, 'POST', '/study/phone-link', await sessionCookie(desktop));
    assert.equal(made.status, 200, made.body);
    const link = new URL(JSON.parse(made.body).url).pathname;

    const phone = await newContext(PHONE);
    const page = await phone.newPage();
    await page.goto(link);
    await page.getByText(`当前用户：${LEARNER.name}`).waitFor();
    assert.equal(new URL(page.url()).pathname, '/');

    const again = await (await newContext(PHONE)).newPage();
    const response = await again.goto(link);
    assert.equal(response.status(), 410);
    await again.getByText('这个登录链接已经用过或已过期').waitFor();
    await again.context().close();
    await phone.close();
    await desktop.close();
  });

  test('an instructor reads the learners\' list, a learner\'s detail and the table', async () => {
    const context = await newContext(PHONE);
    const page = await context.newPage();
    await logIn(page, INSTRUCTOR);
    await page.getByRole('link', { name: '学员情况' }).click();
    await page.getByRole('button', { name: new RegExp(LEARNER.name) }).waitFor();
    await page.getByLabel('按姓名筛选').fill('韩');
    await page.getByRole('status').filter({ hasText: '共 1 名学员' }).waitFor();
    await page.getByLabel('按姓名筛选').fill('');
    await shot(page, 'learners');
    await accessible(page, 'learners');
    await page.getByRole('button', { name: new RegExp(LEARNER.name) }).click();
    await page.getByRole('heading', { name: `学员：${LEARNER.name}` }).waitFor();
    await page.locator('section[aria-labelledby="learner-4"]').getByText(/考试 1 次，最好 82 分/).waitFor();
    await accessible(page, 'learner');
    const csv = await page.request.get('/web/instructor/learners.csv');
    assert.equal(csv.status(), 200);
    assert.match(await csv.text(), new RegExp(LEARNER.name));

    // A learner is refused the list.
    const learner = await newContext(PHONE);
    const other = await learner.newPage();
    await logIn(other);
    assert.equal(await other.getByRole('link', { name: '学员情况' }).count(), 0);
    assert.equal((await other.request.get('/web/instructor/learners')).status(), 403);
    await learner.close();
    await context.close();
  });

  // Last: what every page of the tests above logged. Refused requests of the offline test are
  // the network's, not faults; anything else (a policy refusal, a script error) is.
  test('no page broke the content security policy or threw', () => {
    const faults = pageErrors.filter((e) => !/ERR_INTERNET_DISCONNECTED|Failed to load resource/.test(e));
    assert.deepEqual(faults, []);
  });
});
