// Fixture script served from the asset table: proves 'self' scripts run.
window.__fixtureApp = "Çıkış";
