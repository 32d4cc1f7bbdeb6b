import { useEffect, useMemo } from 'react';
import { resolveRoute } from '../core/router';
import { DesktopHome } from './DesktopHome';
import { NotFoundPage } from './NotFoundPage';
import { PageWrapper } from './PageWrapper';
import { applyRouteArrival } from './routeArrival';

/** Every static page loads this shell; the pathname decides what it shows. */
export function App() {
  const route = useMemo(() => resolveRoute(window.location.pathname, window.location.protocol), []);
  useEffect(() => {
    void applyRouteArrival(route);
  }, [route]);

  if (route.page === 'notFound') return <NotFoundPage />;
  return (
    <PageWrapper>
      <DesktopHome />
    </PageWrapper>
  );
}
