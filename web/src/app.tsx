import { createContext } from 'preact';
import { useCallback, useContext, useEffect, useState } from 'preact/hooks';
import * as api from './lib/api';
import { navigate, usePath } from './router';
import { applyFontSize, FONT_SIZES, Session, storedFontSize } from './session';
import { DrillPage } from './views/drill';
import { ExamsPage } from './views/exams';
import { HomePage } from './views/home';
import { LearnerPage, LearnersPage } from './views/instructor';
import { LoginPage, RegisterPage } from './views/login';
import { MockPage } from './views/mock';
import { PractisePage } from './views/practise';
import { SearchPage } from './views/search';

export const SessionContext = createContext<Session | null>(null);
export function useSession(): Session {
  return useContext(SessionContext)!;
}

const ME_KEY = 'kestrova.me';

function rememberedMe(): api.Me | null {
  try {
    const me = JSON.parse(localStorage.getItem(ME_KEY) ?? 'null') as api.Me | null;
    return me && typeof me.name === 'string' ? me : null;
  } catch {
    return null;
  }
}

const sameLearner = (a: api.Me, b: api.Me) => a.name === b.name && a.instructor === b.instructor;

export function App() {
  const path = usePath();
  // The learner this device last had starts at once; the host is asked in the background, and a
  // session it no longer knows brings back the log-in page (what waits to be sent stays queued).
  const [session, setSession] = useState<Session | null>(() => {
    const remembered = rememberedMe();
    return remembered ? new Session(remembered) : null;
  });
  const [checked, setChecked] = useState(session !== null);

  const start = useCallback((me: api.Me) => {
    localStorage.setItem(ME_KEY, JSON.stringify(me));
    setSession((current) => {
      const session = current && sameLearner(current.me, me) ? current : new Session(me);
      session.vouched();
      return session;
    });
  }, []);

  useEffect(() => {
    applyFontSize(storedFontSize());
    api.me().then(start, (error: api.ApiError) => {
      // Offline the last learner goes on with what was kept; the answers wait for the network.
      if (error.status === 0) {
        const remembered = rememberedMe();
        if (remembered) start(remembered);
        return;
      }
      // Busy or failing, the host has not said the session is gone: the learner goes on.
      if (error.status !== 401) return;
      localStorage.removeItem(ME_KEY);
      setSession(null);
    }).finally(() => setChecked(true));
  }, [start]);

  useEffect(() => {
    const lost = () => {
      localStorage.removeItem(ME_KEY);
      setSession(null);
    };
    window.addEventListener(api.SESSION_LOST, lost);
    return () => window.removeEventListener(api.SESSION_LOST, lost);
  }, []);

  if (!checked) return <main class="page"><p class="muted">正在载入…</p></main>;
  if (!session) {
    if (path === '/register') return <RegisterPage onLoggedIn={start} />;
    return <LoginPage onLoggedIn={start} />;
  }
  const loggedOut = () => {
    localStorage.removeItem(ME_KEY);
    setSession(null);
    navigate('/', true);
  };
  return (
    <SessionContext.Provider value={session}>
      <Shell onLoggedOut={loggedOut}>
        <Page path={path} />
      </Shell>
    </SessionContext.Provider>
  );
}

function Page({ path }: { path: string }) {
  const subjectOf = (prefix: string) => (path === `${prefix}/4` ? 4 : 1);
  if (path.startsWith('/practise/')) return <PractisePage subject={subjectOf('/practise')} />;
  if (path === '/drill') return <DrillPage />;
  if (path.startsWith('/mock/')) return <MockPage subject={subjectOf('/mock')} />;
  if (path === '/search') return <SearchPage />;
  if (path === '/exams') return <ExamsPage />;
  if (path === '/instructor') return <LearnersPage />;
  if (path === '/instructor/learner') return <LearnerPage />;
  return <HomePage />;
}

function Shell({ children, onLoggedOut }: { children: preact.ComponentChildren; onLoggedOut: () => void }) {
  const session = useSession();
  const [waiting, setWaiting] = useState(0);
  const [online, setOnline] = useState(navigator.onLine);
  const [fontSize, setFontSize] = useState(storedFontSize());

  useEffect(() => {
    const unsubscribe = session.queue.subscribe(setWaiting);
    session.queue.waiting().then(setWaiting);
    const send = () => void session.queue.flush();
    const wentOnline = () => {
      setOnline(true);
      send();
    };
    const wentOffline = () => setOnline(false);
    window.addEventListener('online', wentOnline);
    window.addEventListener('offline', wentOffline);
    send();
    // Answers that could not go out are tried again now and then, not only when the network
    // comes back (a busy service does not fire "online").
    const timer = window.setInterval(send, 30_000);
    return () => {
      unsubscribe();
      window.removeEventListener('online', wentOnline);
      window.removeEventListener('offline', wentOffline);
      window.clearInterval(timer);
    };
  }, [session]);

  const changeFont = (step: number) => {
    const at = FONT_SIZES.indexOf(fontSize) + step;
    const size = FONT_SIZES[Math.max(0, Math.min(FONT_SIZES.length - 1, at))];
    setFontSize(size);
    applyFontSize(size);
  };
  const logOut = async () => {
    await api.logout().catch(() => undefined);
    // What was kept for offline use is this learner's: the next one starts without it.
    if ('caches' in window) await caches.delete('kestrova-data').catch(() => false);
    onLoggedOut();
  };

  return (
    <>
      <header class="top">
        <a class="brand" href="/" onClick={(e) => { e.preventDefault(); navigate('/'); }}>
          <img src="/icon.svg" alt="" width={28} height={28} />
          <span>学习中心</span>
        </a>
        <div class="top-tools">
          <button type="button" class="tool" aria-label="字号减小" onClick={() => changeFont(-1)}>A−</button>
          <button type="button" class="tool" aria-label="字号增大" onClick={() => changeFont(1)}>A+</button>
          <button type="button" class="tool" onClick={logOut}>退出</button>
        </div>
      </header>
      {(!online || waiting > 0) && (
        <p class="status" role="status" id="sync-status">
          {!online && '离线。'}
          {waiting > 0 ? `${waiting} 条答题记录等待发送` : '答题记录都已发送'}
        </p>
      )}
      <main class="page">{children}</main>
      <nav class="tabs" aria-label="主菜单">
        <a href="/" onClick={(e) => { e.preventDefault(); navigate('/'); }}>首页</a>
        <a href="/search" onClick={(e) => { e.preventDefault(); navigate('/search'); }}>搜索</a>
        <a href="/exams" onClick={(e) => { e.preventDefault(); navigate('/exams'); }}>考试记录</a>
        {session.me.instructor && (
          <a href="/instructor" onClick={(e) => { e.preventDefault(); navigate('/instructor'); }}>学员情况</a>
        )}
      </nav>
      <p class="who">当前用户：{session.me.name}</p>
    </>
  );
}
