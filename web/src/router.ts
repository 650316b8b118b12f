// Pages are paths (the host answers every path without a dot with the app), moved between with the
// history API so the back button works.
import { useEffect, useState } from 'preact/hooks';

export function navigate(path: string, replace = false) {
  if (replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  window.dispatchEvent(new Event('kestrova:navigate'));
  window.scrollTo(0, 0);
}

export function usePath(): string {
  const [path, setPath] = useState(location.pathname);
  useEffect(() => {
    const update = () => setPath(location.pathname);
    window.addEventListener('popstate', update);
    window.addEventListener('kestrova:navigate', update);
    return () => {
      window.removeEventListener('popstate', update);
      window.removeEventListener('kestrova:navigate', update);
    };
  }, []);
  return path;
}
